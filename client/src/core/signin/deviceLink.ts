// The QR panel beside the sign-in form: a device-link token shown as a QR code that the
// signed-in phone app confirms, polled until it is approved, refused or out of time.
import QRCode from "qrcode";
import { DEVICE_LINK_PAGE_URL } from "../config";
import { ObservableStore } from "../store";
import { authRequest, withQuery, type AuthBody } from "./authRequest";
import { AuthError, NETWORK_CODE, isAbort } from "./errors";

export type PanelPhase = "off" | "loading" | "ready" | "expired" | "rejected" | "error" | "offline";

export interface PanelState {
  phase: PanelPhase;
  /** The address in the QR code. */
  link: string;
  /** The QR code as an image address. */
  qr: string;
  message: string;
}

export interface PanelConditions {
  wide: boolean;
  visible: boolean;
  online: boolean;
  emailStep: boolean;
  idle: boolean;
}

export interface PanelDeps {
  request: typeof authRequest;
  now: () => number;
  drawQr: (text: string) => Promise<string>;
  /** An approved answer, to be handled as a sign-in. */
  onApproved: (answer: AuthBody) => void;
}

export const QR_SIZE = 224;
export const NO_QR_MESSAGE = "Не удалось создать QR-код. Повторите позже.";
export const EXPIRED_NOTE = "Срок действия QR-кода истек.";
export const REJECTED_NOTE = "Вход отменен на телефоне.";

export const drawQr = (text: string): Promise<string> =>
  QRCode.toDataURL(text, { errorCorrectionLevel: "M", width: QR_SIZE, margin: 1 });

/** Every max(1.5 s, the server's interval); 2.5 s when the server gives none. */
export function pollDelay(pollIntervalMs: unknown): number {
  return typeof pollIntervalMs === "number" && pollIntervalMs > 0 ? Math.max(1500, pollIntervalMs) : 2500;
}

export function deviceLinkUrl(token: string): string {
  return `${DEVICE_LINK_PAGE_URL}?dl=${encodeURIComponent(token)}`;
}

const active = (c: PanelConditions): boolean => c.wide && c.visible && c.online && c.emailStep && c.idle;

export class DeviceLinkPanel {
  readonly store = new ObservableStore<PanelState>({ phase: "off", link: "", qr: "", message: "" });
  private readonly deps: PanelDeps;
  private conditions: PanelConditions = { wide: false, visible: false, online: false, emailStep: false, idle: false };
  private abort: AbortController | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(deps: Partial<PanelDeps> & Pick<PanelDeps, "onApproved">) {
    this.deps = { request: authRequest, now: () => Date.now(), drawQr, ...deps };
  }

  /** Any change of the conditions stops or restarts the panel. */
  update(conditions: PanelConditions): void {
    const was = this.conditions;
    this.conditions = conditions;
    const changed = (Object.keys(conditions) as (keyof PanelConditions)[]).some((k) => was[k] !== conditions[k]);
    if (!changed) return;
    this.stop();
    if (!conditions.online && conditions.wide && conditions.visible && conditions.emailStep) {
      this.store.setState({ phase: "offline", link: "", qr: "", message: "" });
    } else if (active(conditions)) {
      void this.start();
    } else {
      this.store.setState({ phase: "off", link: "", qr: "", message: "" });
    }
  }

  /** The panel's button in the error, expired or refused state. */
  retry(): void {
    const { phase } = this.store.getState();
    if (phase !== "error" && phase !== "offline" && phase !== "expired" && phase !== "rejected") return;
    if (!active(this.conditions)) return;
    this.stop();
    void this.start();
  }

  private stop(): void {
    this.abort?.abort();
    this.abort = null;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  private async start(): Promise<void> {
    const controller = new AbortController();
    this.abort = controller;
    this.store.setState({ phase: "loading", link: "", qr: "", message: "" });
    try {
      const answer = await this.deps.request("/auth/device-link/start", undefined, controller.signal, true);
      const token = typeof answer.token === "string" ? answer.token : "";
      if (!token) throw new AuthError(NO_QR_MESSAGE);
      const key = typeof answer.pollKey === "string" ? answer.pollKey : "";
      const expiresAt = typeof answer.expiresAt === "string" ? Date.parse(answer.expiresAt) : NaN;
      const link = deviceLinkUrl(token);
      const qr = await this.deps.drawQr(link);
      if (controller.signal.aborted) return;
      this.store.setState({ phase: "ready", link, qr });
      this.schedule(controller, { token, key, expiresAt, delay: pollDelay(answer.pollIntervalMs) });
    } catch (error) {
      this.failed(controller, error);
    }
  }

  private schedule(
    controller: AbortController,
    poll: { token: string; key: string; expiresAt: number; delay: number },
  ) {
    this.timer = setTimeout(() => void this.poll(controller, poll), poll.delay);
  }

  private async poll(
    controller: AbortController,
    poll: { token: string; key: string; expiresAt: number; delay: number },
  ) {
    this.timer = null;
    if (controller.signal.aborted) return;
    // An expired code is not polled again.
    if (!Number.isNaN(poll.expiresAt) && this.deps.now() >= poll.expiresAt) {
      this.store.setState({ phase: "expired", message: EXPIRED_NOTE });
      return;
    }
    try {
      const answer = await this.deps.request(
        withQuery("/auth/device-link/poll", { token: poll.token, key: poll.key }),
        undefined,
        controller.signal,
      );
      if (controller.signal.aborted) return;
      if (answer.status === "approved") {
        this.stop();
        this.deps.onApproved(answer);
      } else if (answer.status === "pending") {
        this.schedule(controller, poll);
      } else if (answer.status === "rejected") {
        this.store.setState({ phase: "rejected", message: REJECTED_NOTE });
      } else {
        this.store.setState({ phase: "expired", message: EXPIRED_NOTE });
      }
    } catch (error) {
      this.failed(controller, error);
    }
  }

  private failed(controller: AbortController, error: unknown): void {
    if (isAbort(error) || controller.signal.aborted) return;
    const network = error instanceof AuthError && error.code === NETWORK_CODE;
    this.store.setState({
      phase: network ? "offline" : "error",
      message: error instanceof Error ? error.message : "",
    });
  }

  dispose(): void {
    this.stop();
  }
}

/** Title, text and button of the panel, by its state and the form's step. */
export function panelTexts(
  phase: PanelPhase,
  step: string,
): { title: string; text: string; button: string | null; action: "retry" | "email" | null } {
  if (step === "email" || phase === "offline") {
    switch (phase) {
      case "rejected":
        return {
          title: "Вход отменен",
          text: "На телефоне вход отклонен. Для новой попытки нужен новый QR-код.",
          button: "Обновить QR-код",
          action: "retry",
        };
      case "expired":
        return {
          title: "Срок QR-кода истек",
          text: "Для входа с телефона нужен новый код.",
          button: "Обновить QR-код",
          action: "retry",
        };
      case "offline":
        return {
          title: "Нет соединения",
          text: "Проверьте сеть и повторите загрузку QR-кода.",
          button: "Повторить загрузку",
          action: "retry",
        };
      case "error":
        return {
          title: "QR-код недоступен",
          text: "Не удалось получить код. Повторите загрузку позже.",
          button: "Повторить загрузку",
          action: "retry",
        };
      default:
        return {
          title: "Вход с телефона",
          text: "Отсканируйте QR-код в приложении Orvex на телефоне.",
          button: null,
          action: null,
        };
    }
  }
  if (step === "password") {
    return {
      title: "Вход по паролю",
      text: "Пароль вводится слева. Для входа с телефона можно вернуться к QR-коду.",
      button: "Войти по QR-коду",
      action: "email",
    };
  }
  if (step === "code") {
    return {
      title: "Вход по коду",
      text: "Код из письма вводится в форме слева.",
      button: "Войти по QR-коду",
      action: "email",
    };
  }
  return {
    title: "Вход через форму",
    text: "Продолжите в форме слева. Для входа по QR-коду вернитесь на первый шаг.",
    button: "Вернуться ко входу",
    action: "email",
  };
}
