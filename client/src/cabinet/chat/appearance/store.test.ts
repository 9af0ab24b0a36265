import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEVICE_KEYS } from "../../../core/cache";
import { AppearanceStore, RETRY_FIRST_MS, SEND_DELAY_MS } from "./store";
import { FOLDERS_TOO_LARGE, readFolders } from "./readers";
import { fakeAppearance, MemoryStorage } from "./testing";

const LOCAL = DEVICE_KEYS.other.appearance;
const PENDING = DEVICE_KEYS.other.appearancePending;

async function settle(ms = 0) {
  await vi.advanceTimersByTimeAsync(ms);
}

function started(fake: ReturnType<typeof fakeAppearance>) {
  const store = new AppearanceStore(fake.deps);
  store.start();
  return store;
}

const folders = (title: string) => ({ chatFolders: { items: [{ id: "work", title }] } });

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("starting", () => {
  it("shows the local copy as not synchronised, then takes the server's document", async () => {
    const storage = new MemoryStorage();
    storage.setItem(LOCAL, JSON.stringify({ night: { forced: true } }));
    const fake = fakeAppearance({ storage, doc: { chat: { textSizeStep: 5 } } });
    const store = started(fake);
    expect(store.state.getState()).toMatchObject({ document: { night: { forced: true } }, synced: false });
    expect(fake.started).toBe(1);
    await settle();
    expect(store.state.getState()).toMatchObject({ document: { chat: { textSizeStep: 5 } }, synced: true });
    expect(JSON.parse(storage.getItem(LOCAL)!)).toEqual({ chat: { textSizeStep: 5 } });
  });

  it("reloads on an appearance update, and on the frame only while the feed is not supported", async () => {
    const fake = fakeAppearance();
    const store = started(fake);
    await settle();
    fake.server.doc = { night: { forced: true } };
    fake.frame("appearance_updated");
    await settle();
    expect(store.document).toEqual({});
    fake.batch(["message_new"]);
    await settle();
    expect(store.document).toEqual({});
    fake.batch(["message_new", "appearance"]);
    await settle();
    expect(store.document).toEqual({ night: { forced: true } });
    // A change announced while the connection was down is fetched when it returns.
    fake.server.doc = { chat: { textSizeStep: 0 } };
    fake.connect(true);
    await settle();
    expect(store.document).toEqual({ chat: { textSizeStep: 0 } });
    for (const supported of [false, null]) {
      fake.supported = supported;
      fake.server.doc = { night: { forced: supported === null } };
      fake.frame("appearance_updated");
      await settle();
      expect(store.document).toEqual(fake.server.doc);
    }
  });
});

describe("applying patches", () => {
  it("sends two renames within 400 ms as one PATCH with the final title", async () => {
    const fake = fakeAppearance();
    const store = started(fake);
    await settle();
    store.apply(folders("Работа"));
    await settle(300);
    store.apply(folders("Работа 2"));
    expect(readFolders(store.document)[0].title).toBe("Работа 2");
    await settle(SEND_DELAY_MS - 1);
    expect(fake.patches).toHaveLength(0);
    await settle(1);
    expect(fake.patches).toEqual([folders("Работа 2")]);
    expect(store.state.getState()).toMatchObject({ synced: true, saving: false });
    expect(fake.storage.getItem(PENDING)).toBeNull();
  });

  it("keeps the edit when another device's document arrives meanwhile, then takes the server's answer", async () => {
    const fake = fakeAppearance({ doc: { chat: { textSizeStep: 1 } } });
    const store = started(fake);
    await settle();
    store.apply({ night: { forced: true } });
    // Another device changes the text size while the patch waits...
    fake.server.doc = { chat: { textSizeStep: 6 } };
    fake.batch(["appearance"]);
    await settle(100);
    expect(store.document).toEqual({ chat: { textSizeStep: 1 }, night: { forced: true } });
    // ...and again while it is on its way.
    fake.hold = true;
    await settle(SEND_DELAY_MS);
    fake.batch(["appearance"]);
    await settle();
    expect(store.document).toEqual({ chat: { textSizeStep: 1 }, night: { forced: true } });
    fake.release();
    await settle();
    expect(store.document).toEqual({ chat: { textSizeStep: 6 }, night: { forced: true } });
    expect(store.state.getState().synced).toBe(true);
  });

  it("does not take a fetch that began before an edit", async () => {
    const fake = fakeAppearance({ doc: { a: 1 } });
    const store = started(fake);
    // The start's fetch is out; the edit goes through before it lands.
    store.apply({ b: 2 });
    await settle(SEND_DELAY_MS);
    expect(store.document).toEqual({ a: 1, b: 2 });
  });

  it("takes only the latest fetch when their answers cross", async () => {
    const fake = fakeAppearance();
    const store = started(fake);
    await settle();
    const answers: ((doc: Record<string, unknown>) => void)[] = [];
    fake.deps.api.get = () => new Promise((resolve) => answers.push(resolve));
    fake.batch(["appearance"]);
    fake.batch(["appearance"]);
    answers[1]({ night: { forced: true } });
    await settle();
    answers[0]({ night: { forced: false } });
    await settle();
    expect(store.document).toEqual({ night: { forced: true } });
  });

  it("resends a patch after a 500 once the connection is back", async () => {
    const fake = fakeAppearance();
    const store = started(fake);
    await settle();
    fake.failures = [500];
    store.apply({ night: { forced: true } });
    await settle(SEND_DELAY_MS);
    expect(fake.patches).toHaveLength(1);
    expect(store.state.getState().saving).toBe(true);
    expect(JSON.parse(fake.storage.getItem(PENDING)!)).toEqual({ userId: "7", patch: { night: { forced: true } } });
    fake.connect(true);
    await settle();
    expect(fake.patches).toEqual([{ night: { forced: true } }, { night: { forced: true } }]);
    expect(fake.server.doc).toEqual({ night: { forced: true } });
    expect(fake.storage.getItem(PENDING)).toBeNull();
  });

  it("retries with a back-off of 2 s doubling, and on going online", async () => {
    const fake = fakeAppearance();
    const store = started(fake);
    await settle();
    fake.failures = [0, 503, 429, 408];
    store.apply({ x: 1 });
    await settle(SEND_DELAY_MS);
    expect(fake.patches).toHaveLength(1);
    await settle(RETRY_FIRST_MS);
    expect(fake.patches).toHaveLength(2);
    await settle(RETRY_FIRST_MS * 2 - 1);
    expect(fake.patches).toHaveLength(2);
    await settle(1);
    expect(fake.patches).toHaveLength(3);
    fake.online();
    await settle();
    expect(fake.patches).toHaveLength(4);
    fake.online();
    await settle();
    expect(fake.patches).toHaveLength(5);
    expect(fake.server.doc).toEqual({ x: 1 });
  });

  it("puts a failed patch in front of a newer one", async () => {
    const fake = fakeAppearance();
    const store = started(fake);
    await settle();
    fake.failures = [502];
    fake.hold = true;
    store.apply({ chat: { textSizeStep: 1 }, night: { forced: true } });
    await settle(SEND_DELAY_MS);
    store.apply({ night: { forced: null } });
    fake.release();
    fake.hold = false;
    await settle(SEND_DELAY_MS);
    expect(fake.patches[1]).toEqual({ chat: { textSizeStep: 1 }, night: { forced: null } });
    expect(fake.server.doc).toEqual({ chat: { textSizeStep: 1 }, night: {} });
    expect(store.document).toEqual({ chat: { textSizeStep: 1 }, night: {} });
  });

  it("drops a refused patch (413), takes the server's document, and the next edit goes through", async () => {
    const fake = fakeAppearance({ doc: { chat: { textSizeStep: 2 } } });
    const store = started(fake);
    await settle();
    fake.failures = [413];
    store.apply({ big: "Ж".repeat(100) });
    await settle(SEND_DELAY_MS);
    expect(store.document).toEqual({ chat: { textSizeStep: 2 } });
    expect(store.state.getState().error).toBe("Не удалось сохранить настройки оформления.");
    expect(fake.storage.getItem(PENDING)).toBeNull();
    store.apply({ night: { forced: true } });
    await settle(SEND_DELAY_MS);
    expect(fake.patches).toEqual([{ big: "Ж".repeat(100) }, { night: { forced: true } }]);
    expect(fake.server.doc).toEqual({ chat: { textSizeStep: 2 }, night: { forced: true } });
    expect(store.state.getState()).toMatchObject({ synced: true, error: null });
    await settle(60_000);
    expect(fake.patches).toHaveLength(2);
  });

  it("keeps a newer edit on top of the server's document after a refusal", async () => {
    const fake = fakeAppearance({ doc: { a: 1 } });
    const store = started(fake);
    await settle();
    fake.failures = [400];
    fake.hold = true;
    store.apply({ bad: true });
    await settle(SEND_DELAY_MS);
    store.apply({ b: 2 });
    fake.release();
    fake.hold = false;
    await settle();
    expect(store.document).toEqual({ a: 1, b: 2 });
    await settle(SEND_DELAY_MS);
    expect(fake.patches).toEqual([{ bad: true }, { b: 2 }]);
    expect(fake.server.doc).toEqual({ a: 1, b: 2 });
  });

  it("saves folders only when they fit", async () => {
    const fake = fakeAppearance();
    const store = started(fake);
    await settle();
    const many = Array.from({ length: 10 }, (_, i) => ({
      id: `f${i}`,
      title: `Папка ${i}`,
      include: Array.from({ length: 200 }, (_, j) => `chat-${i}-${j}`),
      exclude: [],
      excludeMuted: false,
      excludeRead: false,
      pinned: [],
    }));
    expect(store.saveFolders(many)).toBe(false);
    expect(FOLDERS_TOO_LARGE).toBe("Папки не помещаются: уберите из них часть чатов.");
    expect(store.saveFolders(many.slice(0, 1))).toBe(true);
    await settle(SEND_DELAY_MS);
    expect(readFolders(fake.server.doc).map((f) => f.id)).toEqual(["f0"]);
  });
});

describe("a patch left over from an earlier page", () => {
  function leftOver(user: string) {
    const storage = new MemoryStorage();
    storage.setItem(LOCAL, JSON.stringify({ chat: { textSizeStep: 6 } }));
    storage.setItem(PENDING, JSON.stringify({ userId: user, patch: { chat: { textSizeStep: 6 } } }));
    return storage;
  }

  it("is sent before the server's document is taken when the same user signs in", async () => {
    const fake = fakeAppearance({
      storage: leftOver("7"),
      doc: { chat: { textSizeStep: 1 }, night: { forced: true } },
    });
    const store = started(fake);
    expect(store.document).toEqual({ chat: { textSizeStep: 6 } });
    await settle();
    expect(fake.patches).toEqual([{ chat: { textSizeStep: 6 } }]);
    expect(store.document).toEqual({ chat: { textSizeStep: 6 }, night: { forced: true } });
    expect(fake.storage.getItem(PENDING)).toBeNull();
  });

  it("is dropped, not sent, when another user is signed in", async () => {
    const fake = fakeAppearance({ storage: leftOver("7"), user: "8", doc: { chat: { textSizeStep: 1 } } });
    const store = started(fake);
    expect(fake.storage.getItem(PENDING)).toBeNull();
    await settle(SEND_DELAY_MS * 10);
    expect(fake.patches).toEqual([]);
    expect(store.document).toEqual({ chat: { textSizeStep: 1 } });
  });
});
