// The cabinet's service worker, registered with scope "/cabinet/" (never inside the desktop
// shell). It takes over at once and caches nothing. Registered as "/sw.js?stream=1" it also
// answers video range requests on "/cabinet/__stream/<address>" with parts that the page
// supplies over a message channel, so a video plays while the page still loads it.
const STREAM_PREFIX = "/cabinet/__stream/";
const PART_MESSAGE = "orvex-stream-part";
const ANSWER_TIMEOUT_MS = 60000;
const streamMode = new URL(self.location.href).searchParams.get("stream") === "1";

self.addEventListener("install", () => {
  self.skipWaiting();
});

self.addEventListener("activate", (event) => {
  event.waitUntil(self.clients.claim());
});

/** The requesting page, else the first cabinet window. */
async function pageFor(clientId) {
  if (clientId) {
    const own = await self.clients.get(clientId);
    if (own) return own;
  }
  const windows = await self.clients.matchAll({ type: "window", includeUncontrolled: true });
  return windows.find((w) => new URL(w.url).pathname.startsWith("/cabinet")) || null;
}

/** Asks the page for the part holding `start`; null when it does not answer in time. */
function askPage(page, url, start) {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    const timer = setTimeout(() => resolve(null), ANSWER_TIMEOUT_MS);
    channel.port1.onmessage = (event) => {
      clearTimeout(timer);
      resolve(event.data || null);
    };
    page.postMessage({ type: PART_MESSAGE, url, start }, [channel.port2]);
  });
}

function empty(status, headers) {
  return new Response(null, { status, headers });
}

async function streamAnswer(request, clientId, path) {
  let address;
  try {
    address = decodeURIComponent(path.slice(STREAM_PREFIX.length));
  } catch {
    return empty(400);
  }
  const range = /^bytes=(\d+)-(\d*)$/.exec((request.headers.get("Range") || "").trim());
  const start = range ? Number(range[1]) : 0;
  const wantedEnd = range && range[2] !== "" ? Number(range[2]) : null;
  const page = await pageFor(clientId);
  if (!page) return empty(503);
  const part = await askPage(page, address, start);
  if (!part) return empty(504);
  if (!part.ok) return empty(part.status || 504);
  const total = Number(part.total) || 0;
  if (start >= total) return empty(416, { "Content-Range": `bytes */${total}` });
  const bytes = part.bytes instanceof ArrayBuffer ? part.bytes : new ArrayBuffer(0);
  const offset = Number(part.offset) || 0;
  const partEnd = offset + bytes.byteLength - 1;
  if (start < offset || start > partEnd) return empty(504);
  const end = wantedEnd !== null && wantedEnd < partEnd ? wantedEnd : partEnd;
  const body = bytes.slice(start - offset, end - offset + 1);
  return new Response(body, {
    status: 206,
    headers: {
      "Content-Type": part.type || "video/mp4",
      "Content-Range": `bytes ${start}-${end}/${total}`,
      "Content-Length": String(body.byteLength),
      "Accept-Ranges": "bytes",
    },
  });
}

if (streamMode) {
  self.addEventListener("fetch", (event) => {
    const url = new URL(event.request.url);
    if (url.origin !== self.location.origin || !url.pathname.startsWith(STREAM_PREFIX)) return;
    event.respondWith(streamAnswer(event.request, event.clientId || event.resultingClientId, url.pathname));
  });
}
