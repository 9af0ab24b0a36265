// The application update offer of the cabinet page: the periodic check, the held offer, the
// download with its progress, the restart, and the preview that simulates all of it in a browser.
// Screens read `store`; the dialog's buttons call later(), update() and restart().
import { ObservableStore } from "../store";
import type { UpdateOffer, UpdaterEvent } from "./bridge";

export type UpdateStatus = "idle" | "available" | "downloading" | "ready";

export interface UpdateDialogState {
  status: UpdateStatus;
  open: boolean;
  preview: boolean;
  version: string | null;
  /** 0 to 100 once the total length is known; null while it is not. */
  progress: number | null;
  error: string | null;
  restarting: boolean;
}

/** The shell's updater as the controller needs it. */
export interface UpdaterPort {
  checkForUpdate(): Promise<UpdateOffer | null>;
  downloadAndInstall(offer: UpdateOffer, onEvent: (event: UpdaterEvent) => void): Promise<void>;
  releaseOffer(offer: UpdateOffer): Promise<void>;
  restart(): Promise<void>;
}

export const CHECK_INTERVAL_MS = 21_600_000;
export const PREVIEW_STEP_MS = 300;
export const PREVIEW_STEP = 20;
/** The version the preview pretends to offer. */
export const PREVIEW_VERSION = "1.0.7";

export const UPDATE_ERROR_TEXT = "Не удалось обновить приложение. Проверьте сеть и повторите.";
export const RESTART_ERROR_TEXT = "Не удалось перезапустить приложение. Закройте и откройте его заново.";
const NO_OFFER_TEXT = "Обновление недоступно.";

const IDLE: UpdateDialogState = {
  status: "idle",
  open: false,
  preview: false,
  version: null,
  progress: null,
  error: null,
  restarting: false,
};

export interface UpdateControllerDeps {
  /** The shell's updater; null outside the shell. */
  updater: UpdaterPort | null;
  /** Whether a call is going on right now. */
  callInProgress: () => boolean;
  /** The simulated offer of a browser page with the preview switch. */
  preview?: boolean;
}

export function isBusy(s: Pick<UpdateDialogState, "status" | "restarting">): boolean {
  return s.status === "downloading" || s.restarting;
}

export class UpdateController {
  readonly store = new ObservableStore<UpdateDialogState>(IDLE);
  private offer: UpdateOffer | null = null;
  private checking = false;
  private installing = false;
  // False once the dialog component has gone: late answers then only tidy up.
  private running = false;
  private checkTimer: ReturnType<typeof setInterval> | null = null;
  private previewTimer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly deps: UpdateControllerDeps) {}

  /** The dialog component is there: check now and every six hours (or open the preview). */
  start(): void {
    if (this.running) return;
    this.running = true;
    if (this.deps.preview) {
      if (this.store.getState().status === "idle") {
        this.store.setState({ ...IDLE, status: "available", open: true, preview: true, version: PREVIEW_VERSION });
      }
      return;
    }
    if (!this.deps.updater) return;
    void this.check();
    this.checkTimer = setInterval(() => void this.check(), CHECK_INTERVAL_MS);
  }

  /** The dialog component has gone. */
  stop(): void {
    this.running = false;
    if (this.checkTimer !== null) clearInterval(this.checkTimer);
    if (this.previewTimer !== null) clearInterval(this.previewTimer);
    this.checkTimer = this.previewTimer = null;
    // A download under way releases its offer when it settles.
    if (this.installing) return;
    this.dropOffer();
    // The offer is gone, so a dialog drawn again starts from a fresh check.
    const s = this.store.getState();
    if (s.status === "available" && !s.preview) this.store.setState({ status: "idle", open: false, error: null });
  }

  async check(): Promise<void> {
    const updater = this.deps.updater;
    if (!updater || !this.running || this.checking || this.installing) return;
    if (this.store.getState().status !== "idle") return;
    this.checking = true;
    try {
      const offer = await updater.checkForUpdate();
      if (!offer) return;
      if (!this.running || this.store.getState().status !== "idle") {
        void updater.releaseOffer(offer).catch(() => undefined);
        return;
      }
      this.dropOffer();
      this.offer = offer;
      this.store.setState({ status: "available", open: true, version: offer.version, progress: null, error: null });
    } catch {
      // A failed check is silent; the next one tries again.
    } finally {
      this.checking = false;
    }
  }

  /** "Позже" or closing the dialog. */
  later(): void {
    const s = this.store.getState();
    if (isBusy(s)) return;
    if (s.status === "ready") {
      this.store.setState({ open: false });
      return;
    }
    this.dropOffer();
    this.store.setState({ status: "idle", open: false, progress: null, error: null });
  }

  /** "Обновить приложение". */
  async update(): Promise<void> {
    const s = this.store.getState();
    if (s.status !== "available" || isBusy(s) || this.installing || this.deps.callInProgress()) return;
    this.store.setState({ status: "downloading", error: null, progress: null });
    if (s.preview) {
      this.runPreviewDownload();
      return;
    }
    const updater = this.deps.updater;
    const offer = this.offer;
    this.installing = true;
    let total: number | null = null;
    let received = 0;
    try {
      if (!updater || !offer) throw new Error(NO_OFFER_TEXT);
      await updater.downloadAndInstall(offer, (event) => {
        if (!this.running) return;
        if (event.kind === "started") total = event.total;
        else if (event.kind === "progress") received += event.chunk;
        else return;
        if (total) this.store.setState({ progress: Math.min(100, Math.floor((received / total) * 100)) });
      });
      if (this.running) this.store.setState({ status: "ready", error: null });
    } catch {
      if (this.running) this.store.setState({ status: "available", error: UPDATE_ERROR_TEXT, progress: null });
    } finally {
      this.installing = false;
      if (!this.running) this.dropOffer();
    }
  }

  /** "Перезапустить". */
  async restart(): Promise<void> {
    const s = this.store.getState();
    if (s.status !== "ready" || isBusy(s) || this.deps.callInProgress()) return;
    if (s.preview) {
      this.store.setState({ open: false });
      return;
    }
    this.store.setState({ restarting: true, error: null });
    try {
      if (!this.deps.updater) throw new Error("no shell");
      await this.deps.updater.restart();
    } catch {
      if (this.running) this.store.setState({ restarting: false, error: RESTART_ERROR_TEXT });
    }
  }

  private runPreviewDownload(): void {
    this.previewTimer = setInterval(() => {
      const progress = Math.min(100, (this.store.getState().progress ?? 0) + PREVIEW_STEP);
      if (progress < 100) {
        this.store.setState({ progress });
        return;
      }
      if (this.previewTimer !== null) clearInterval(this.previewTimer);
      this.previewTimer = null;
      this.store.setState({ progress, status: "ready" });
    }, PREVIEW_STEP_MS);
  }

  private dropOffer(): void {
    const offer = this.offer;
    this.offer = null;
    if (offer && this.deps.updater) void this.deps.updater.releaseOffer(offer).catch(() => undefined);
  }
}
