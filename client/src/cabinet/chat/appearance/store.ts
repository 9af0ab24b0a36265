// The user's appearance document on this page: the local copy "orvex-appearance" (read at start
// as not yet synchronised), the server's document, and the edits in between. An edit is merged
// into the local document at once and sent as a merge patch 400 ms after the last change; while
// a patch waits or is on its way, documents fetched from the server are ignored, so a reload never
// undoes an edit in progress.
//
// A send that failed without a verdict (no answer, 408, 429, 5xx) keeps its patch in front of any
// newer one and sends it again on reconnect, when the browser goes online and after a back-off
// (2 s doubling to 60 s). A refusal (400, 413, …) drops it and takes the server's document, so one
// refused patch never blocks the later edits. The waiting patch is also kept in
// "orvex-appearance-pending" with its user's id: a reload sends it before taking the server's
// document, but only for that same user.
import { NetError, failureText } from "../../../core/api";
import { DEVICE_KEYS } from "../../../core/cache";
import { ObservableStore } from "../../../core/store";
import {
  combinePatches,
  fitsDocument,
  isPlainObject,
  mergeDocument,
  type AppearanceDocument,
  type AppearancePatch,
} from "./merge";
import { foldersPatch, textSizePatch, type ChatFolder } from "./readers";

export const SEND_DELAY_MS = 400;
export const RETRY_FIRST_MS = 2_000;
export const RETRY_MAX_MS = 60_000;
export const SAVE_FAILED = "Не удалось сохранить настройки оформления.";

export interface AppearanceApi {
  get(): Promise<AppearanceDocument>;
  patch(patch: AppearancePatch): Promise<AppearanceDocument>;
}

export interface KeyValue {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface AppearanceDeps {
  api: AppearanceApi;
  storage: KeyValue | null;
  /** The signed-in user's id, or null. */
  userId(): string | null;
  realtime: {
    start(): void;
    on(listener: (frame: { event?: unknown }) => void): () => void;
    onConnection(listener: (connected: boolean) => void): () => void;
  };
  updates: {
    onUpdates(listener: (batch: { updates: ReadonlyArray<{ kind: string }> }) => void): () => void;
    /** Whether the server's updates feed is there: null until known. */
    supported(): boolean | null;
  };
  onOnline(listener: () => void): () => void;
}

export interface AppearanceState {
  document: AppearanceDocument;
  /** The document is the server's (no local edit outstanding, fetched or answered since start). */
  synced: boolean;
  /** An edit waits or is on its way. */
  saving: boolean;
  /** The last refusal's text, until the next successful send. */
  error: string | null;
}

interface StoredPending {
  userId: string;
  patch: AppearancePatch;
}

function retryable(error: unknown): boolean {
  if (!(error instanceof NetError)) return true;
  const s = error.status;
  return s === 0 || s === 408 || s === 429 || s >= 500;
}

export class AppearanceStore {
  readonly state = new ObservableStore<AppearanceState>({ document: {}, synced: false, saving: false, error: null });

  private readonly deps: AppearanceDeps;
  private started = false;
  private pending: AppearancePatch | null = null;
  private inFlight: AppearancePatch | null = null;
  private sendTimer: ReturnType<typeof setTimeout> | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private retryMs = 0;
  /** Grows with every local edit; a fetch that began before an edit is not taken. */
  private edits = 0;
  /** Numbers the fetches; only the latest one's answer is taken. */
  private fetches = 0;
  /** Grows every time a document is taken. */
  private adopted = 0;

  constructor(deps: AppearanceDeps) {
    this.deps = deps;
  }

  get document(): AppearanceDocument {
    return this.state.getState().document;
  }

  /** Once per page: the local copy, a waiting patch of this user, the server's document, realtime. */
  start(): void {
    if (this.started) return;
    this.started = true;
    const local = this.readLocal();
    const stored = this.readPending();
    const user = this.deps.userId();
    let document = local;
    if (stored && user !== null && stored.userId === user) {
      this.pending = stored.patch;
      document = mergeDocument(local, stored.patch);
    } else if (stored) {
      this.removeKey(DEVICE_KEYS.other.appearancePending);
    }
    this.state.setState({ document, synced: false, saving: this.pending !== null });
    const { realtime, updates } = this.deps;
    updates.onUpdates((batch) => {
      if (batch.updates.some((u) => u.kind === "appearance")) void this.reload();
    });
    realtime.on((frame) => {
      if (frame.event === "appearance_updated" && updates.supported() !== true) void this.reload();
    });
    // Back on the line: a waiting patch goes out; otherwise a change announced meanwhile may have
    // been missed, so the document is fetched again.
    realtime.onConnection((connected) => {
      if (!connected) return;
      if (this.pending || this.inFlight) this.resendNow();
      else void this.reload();
    });
    this.deps.onOnline(() => this.resendNow());
    realtime.start();
    if (this.pending) void this.send();
    else void this.reload();
  }

  /** Fetches the server's document; it is taken only when no edit is outstanding. */
  async reload(): Promise<void> {
    const edits = this.edits;
    const fetch = ++this.fetches;
    let document: AppearanceDocument;
    try {
      document = await this.deps.api.get();
    } catch {
      return; // the local document stays; the next notice or start tries again
    }
    if (fetch !== this.fetches || this.pending || this.inFlight || edits !== this.edits) return;
    this.adopt(document);
  }

  /** Merges the patch into the document at once and sends it shortly after the last change. */
  apply(patch: AppearancePatch): void {
    this.edits += 1;
    this.pending = this.pending ? combinePatches(this.pending, patch) : patch;
    const document = mergeDocument(this.document, patch);
    this.writeLocal(document);
    this.writePending();
    this.state.setState({ document, saving: true, synced: false });
    if (this.sendTimer) clearTimeout(this.sendTimer);
    this.sendTimer = setTimeout(() => {
      this.sendTimer = null;
      void this.send();
    }, SEND_DELAY_MS);
  }

  /** Whether the document merged with the patch stays within 15 360 bytes of UTF-8. */
  fits(patch: AppearancePatch): boolean {
    return fitsDocument(this.document, patch);
  }

  /** Chooses a chat text step (which also ends following the system's text size). */
  setTextSizeStep(step: number): void {
    this.apply(textSizePatch(step));
  }

  /** Saves the chat folders; false (nothing saved) when the document could not hold them. */
  saveFolders(folders: readonly ChatFolder[]): boolean {
    const patch = foldersPatch(folders);
    if (!this.fits(patch)) return false;
    this.apply(patch);
    return true;
  }

  private resendNow(): void {
    if (!this.pending || this.inFlight) return;
    if (this.retryTimer) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    if (this.sendTimer) return; // a change is about to go out anyway
    void this.send();
  }

  private async send(): Promise<void> {
    if (this.inFlight || !this.pending) return;
    const patch = this.pending;
    this.pending = null;
    this.inFlight = patch;
    let answer: AppearanceDocument;
    try {
      answer = await this.deps.api.patch(patch);
    } catch (error) {
      this.inFlight = null;
      if (retryable(error)) this.keepForRetry(patch);
      else void this.refused(error);
      return;
    }
    this.inFlight = null;
    this.retryMs = 0;
    if (this.pending) {
      // Newer edits wait: the local document stays theirs until they are answered.
      this.writePending();
      this.state.setState({ error: null });
      if (!this.sendTimer) void this.send();
      return;
    }
    this.removeKey(DEVICE_KEYS.other.appearancePending);
    this.adopt(answer);
  }

  private keepForRetry(patch: AppearancePatch): void {
    this.pending = this.pending ? combinePatches(patch, this.pending) : patch;
    this.writePending();
    this.retryMs = this.retryMs === 0 ? RETRY_FIRST_MS : Math.min(RETRY_MAX_MS, this.retryMs * 2);
    if (this.retryTimer) clearTimeout(this.retryTimer);
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      void this.send();
    }, this.retryMs);
  }

  /** The server refused the patch: drop it and take the server's document (newer edits on top). */
  private async refused(error: unknown): Promise<void> {
    this.retryMs = 0;
    this.removeKey(DEVICE_KEYS.other.appearance);
    if (!this.pending) this.removeKey(DEVICE_KEYS.other.appearancePending);
    else this.writePending();
    this.state.setState({ error: failureText(error, SAVE_FAILED) });
    const adopted = this.adopted;
    let server: AppearanceDocument;
    try {
      server = await this.deps.api.get();
    } catch {
      return;
    }
    if (adopted !== this.adopted) return; // a later answer was taken meanwhile
    const newer = this.combinedOutstanding();
    const document = newer ? mergeDocument(server, newer) : server;
    this.writeLocal(document);
    this.state.setState({ document, synced: newer === null, saving: newer !== null });
  }

  private combinedOutstanding(): AppearancePatch | null {
    if (this.inFlight && this.pending) return combinePatches(this.inFlight, this.pending);
    return this.inFlight ?? this.pending;
  }

  private adopt(document: AppearanceDocument): void {
    this.adopted += 1;
    this.writeLocal(document);
    this.state.setState({ document, synced: true, saving: false, error: null });
  }

  private readLocal(): AppearanceDocument {
    const value = this.readJson(DEVICE_KEYS.other.appearance);
    return isPlainObject(value) ? value : {};
  }

  private readPending(): StoredPending | null {
    const value = this.readJson(DEVICE_KEYS.other.appearancePending);
    if (!isPlainObject(value) || typeof value.userId !== "string" || !isPlainObject(value.patch)) return null;
    return { userId: value.userId, patch: value.patch };
  }

  private writeLocal(document: AppearanceDocument): void {
    this.writeKey(DEVICE_KEYS.other.appearance, JSON.stringify(document));
  }

  private writePending(): void {
    const patch = this.combinedOutstanding();
    const user = this.deps.userId();
    if (!patch || user === null) return;
    const stored: StoredPending = { userId: user, patch };
    this.writeKey(DEVICE_KEYS.other.appearancePending, JSON.stringify(stored));
  }

  private readJson(key: string): unknown {
    try {
      const text = this.deps.storage?.getItem(key);
      return text ? (JSON.parse(text) as unknown) : undefined;
    } catch {
      return undefined;
    }
  }

  private writeKey(key: string, value: string): void {
    try {
      this.deps.storage?.setItem(key, value);
    } catch {
      // a full or refused storage: the page keeps working from memory
    }
  }

  private removeKey(key: string): void {
    try {
      this.deps.storage?.removeItem(key);
    } catch {
      // nothing to do
    }
  }
}
