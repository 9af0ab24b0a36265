// The chat media loader inside the real desktop shell (offscreen): Cache Storage on the shell's
// own scheme takes absolute http(s) request keys (and refuses "orvex:" ones), and a file loaded
// through the loader lands in the account's disk cache under its tokenless address.
//
// The shell's pages are pointed at this file's own server through ORVEX_API_BASE.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { apiSignIn, savedSession, startServer } from "../lib/harness.js";
import { attach, shellSkipReason, startShell } from "../lib/shell.js";

let server;
let shell;
const skipReason = shellSkipReason();

before(async () => {
  if (skipReason) return;
  server = await startServer();
});

after(async () => {
  await shell?.stop();
  await server?.stop();
});

test("inside the shell the loader keeps files in Cache Storage under their tokenless address", async (t) => {
  if (skipReason) return t.skip(skipReason);
  const answer = await apiSignIn(server, "admin");
  const session = savedSession(answer);
  const form = new FormData();
  form.set("context", "chat");
  form.set("file", new Blob([new Uint8Array(300_000).fill(7)], { type: "image/jpeg" }), "photo.jpg");
  const uploaded = await fetch(`${server.apiUrl}/upload`, {
    method: "POST",
    headers: { Authorization: `Bearer ${answer.access_token}` },
    body: form,
  });
  const { key } = await uploaded.json();

  shell = await startShell(server.baseUrl);
  const page = await attach(shell.debugPort, (url) => url.startsWith("orvex://app"));
  // Expressions that give a promise: its value.
  const run = (expression) =>
    page
      .send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true })
      .then((d) => d.result?.result?.value);
  const runUntil = async (expression, what) => {
    const end = Date.now() + 20_000;
    while (Date.now() < end) {
      const value = await run(expression).catch(() => undefined);
      if (value) return value;
      await new Promise((r) => setTimeout(r, 200));
    }
    throw new Error(`timed out waiting for ${what}`);
  };
  try {
    // Signed out, the shell lands on the sign-in page; nothing else moves the page after that.
    await page.until(
      `location.protocol === "orvex:" && location.pathname === "/login/" && document.readyState === "complete"`,
      "the embedded sign-in page",
    );
    // An absolute http(s) key makes the round trip; the shell's own scheme is refused.
    // Asked again should the page still be moving between documents while it starts.
    const roundTrip = await runUntil(`(async () => {
      const cache = await caches.open("orvex-shell-check");
      await cache.put(new Request(${JSON.stringify(`${server.apiUrl}/files/check`)}), new Response("kept"));
      const kept = await (await cache.match(${JSON.stringify(`${server.apiUrl}/files/check`)}))?.text();
      let refused = "";
      try {
        await cache.put(new Request("orvex://app/check"), new Response("no"));
      } catch (error) {
        refused = String(error && error.message);
      }
      await caches.delete("orvex-shell-check");
      return { kept, refused };
    })()`, "the Cache Storage round trip");
    assert.equal(roundTrip.kept, "kept");
    assert.match(roundTrip.refused, /scheme/i);

    await page.evaluate(`localStorage.setItem("orvex-auth-v2", ${JSON.stringify(
      JSON.stringify({ sessions: [session], activeId: session.id }),
    )})`);
    await page.send("Page.enable");
    await page.send("Page.addScriptToEvaluateOnNewDocument", { source: "globalThis.__ORVEX_E2E__ = true;" });
    await page.send("Page.navigate", { url: "orvex://app/cabinet/" });
    await page.until(`!!window.orvexMedia`, "the loader's test hooks");
    const address = `${server.apiUrl}/files/${key}?token=${encodeURIComponent(answer.access_token)}`;
    await page.evaluate(`window.orvexMedia.want(window.orvexMedia.use(${JSON.stringify(address)}), 1)`);
    await page.until(`window.orvexMedia.entry(${JSON.stringify(address)})?.status === "done"`, "the photo");
    const stored = await runUntil(
      `(async () => {
        const cache = await caches.open(${JSON.stringify(`acct:${session.id}:chat-media`)});
        const hit = await cache.match(${JSON.stringify(`${server.apiUrl}/files/${key}`)});
        return hit ? hit.headers.get("X-Orvex-Size") : null;
      })()`,
      "the stored photo",
    );
    assert.equal(stored, "300000");
  } finally {
    page.close();
  }
});
