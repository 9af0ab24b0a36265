import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installMediaLoader } from "../media";
import { bytes, fileAddress, testLoader, type TestLoader } from "../media/testing/fakes";
import type { Chat } from "../model";
import { ChatRow } from "./ChatRow";

const settle = async (ms = 0) => {
  if (ms) await act(async () => await new Promise((r) => setTimeout(r, ms)));
  for (let i = 0; i < 20; i++) await act(async () => await new Promise((r) => setTimeout(r, 0)));
};

function chat(id: string, extra: Partial<Chat> = {}): Chat {
  return { id, type: "group", title: `Чат ${id}`, unreadCount: 0, ...extra };
}

function Row({ of }: { of: Chat }) {
  return (
    <ChatRow
      chat={of}
      me="7"
      online={false}
      pinned={false}
      muted={false}
      menu={[]}
      onMenu={() => {}}
      onOpen={() => {}}
    />
  );
}

const pictureOf = (root: ParentNode, id: string) =>
  root.querySelector(`.chat-row[data-chat-id="${id}"] .ant-avatar img`)?.getAttribute("src") ?? null;

let t: TestLoader;
beforeEach(() => {
  t = testLoader();
  installMediaLoader(t.loader);
});
afterEach(() => {
  cleanup();
  t.server.releaseAll();
  installMediaLoader(null);
  vi.unstubAllGlobals();
});

describe("chat row pictures come through the media loader", () => {
  const group = fileAddress("group.jpg");
  const face = fileAddress("face.jpg");
  it.each([
    ["a group's own picture", chat("g", { imageUrl: group.address }), group.key],
    [
      "a direct chat shows the colleague's avatar",
      chat("d", {
        type: "direct",
        participants: [
          { userId: "7", name: "Я", avatarUrl: fileAddress("me.jpg").address },
          { userId: "9", name: "Коллега", avatarUrl: face.address },
        ],
      }),
      face.key,
    ],
    ["a chat without a picture asks for nothing", chat("n"), null],
  ])("%s", async (_name, of, key) => {
    for (const f of [group, face]) t.server.add(f.key, { bytes: bytes(500) });
    const view = render(<Row of={of} />);
    await settle(400); // the row's visibility settles first
    expect(t.server.requests.map((r) => r.url)).toEqual(key ? [key] : []);
    if (!key) {
      expect(pictureOf(view.container, of.id)).toBeNull();
      return;
    }
    // Drawn from the loader's object URL, fetched with the bearer header, kept as an avatar.
    expect(pictureOf(view.container, of.id)).toMatch(/^blob:test\//);
    expect(t.server.requests[0].authorization).toBe("Bearer tok-1");
    expect(t.loader.inspect(key)?.kind).toBe("avatar");
  });

  it("rows on screen load first; the avatar limit holds the rest", async () => {
    // The intersection observer reports the last three rows as visible.
    const visible = new Set(["r7", "r8", "r9"]);
    class Observer {
      constructor(private readonly report: IntersectionObserverCallback) {}
      observe(node: Element) {
        const seen = visible.has((node as HTMLElement).dataset.chatId ?? "");
        queueMicrotask(() =>
          this.report([{ isIntersecting: seen, target: node } as IntersectionObserverEntry], this as never),
        );
      }
      disconnect() {}
      unobserve() {}
      takeRecords() {
        return [];
      }
    }
    vi.stubGlobal("IntersectionObserver", Observer);
    const chats = Array.from({ length: 10 }, (_, i) => {
      const f = fileAddress(`row${i}.jpg`);
      t.server.add(f.key, { bytes: bytes(500, i) });
      return chat(`r${i}`, { imageUrl: f.address });
    });
    t.server.holding = true;
    render(
      <>
        {chats.map((c) => (
          <Row key={c.id} of={c} />
        ))}
      </>,
    );
    await settle(400); // visibility settles 350 ms after the last change
    const asked = t.server.requests.map((r) => r.url.replace(/^.*\//, ""));
    expect(asked).toHaveLength(6);
    expect(new Set(asked.slice(0, 3))).toEqual(new Set(["row7.jpg", "row8.jpg", "row9.jpg"]));
  });
});

describe("the last photo's thumbnail in a row", () => {
  const photo = fileAddress("last.jpg");
  const thumbOf = (root: ParentNode) => root.querySelector(".chat-row__thumb")?.getAttribute("src") ?? null;

  it("uses the tiny thumbnail when the message has one", () => {
    const view = render(<Row of={chat("m", { lastMessageMediaType: "image", lastMessageMiniThumb: "AAAA" })} />);
    expect(thumbOf(view.container)).toBe("data:image/jpeg;base64,AAAA");
  });

  it("without one, shows the photo only when the loader already holds it, never downloading it", async () => {
    const of = chat("p", { lastMessageMediaType: "image", lastMessageAttachmentUrl: photo.address });
    const first = render(<Row of={of} />);
    await settle();
    expect(thumbOf(first.container)).toBeNull();
    expect(t.server.requests).toHaveLength(0);
    first.unmount();
    const url = t.loader.seed(photo.address, new Blob([bytes(100)], { type: "image/jpeg" }));
    const second = render(<Row of={of} />);
    expect(thumbOf(second.container)).toBe(url);
  });
});
