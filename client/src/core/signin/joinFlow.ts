import { ObservableStore } from "../store";
import { authRequest, type AuthBody } from "./authRequest";
import { AuthError, isAbort } from "./errors";
import { isValidEmail } from "./rules";
import { saveSignIn } from "./saveSignIn";

// Joining a company's team by its link: "/join/#token=…". The token stays in the fragment so
// that it never reaches a server log.

export type JoinStep = "loading" | "invalid" | "details" | "code" | "totp" | "password" | "finished";

export interface JoinState {
  step: JoinStep;
  token: string;
  company: string;
  roleName: string;
  name: string;
  email: string;
  code: string;
  password: string;
  busy: boolean;
  message: string;
  hint: string;
  /** The company joined on the server; kept so that a retry does not join twice. */
  joinedCompany: string | null;
  totpToken: string | null;
  resendDeadline: number | null;
}

export interface JoinDeps {
  request: typeof authRequest;
  save: typeof saveSignIn;
  navigate: (url: string) => void;
  now: () => number;
}

const JOIN_MESSAGES: Record<string, string> = {
  unknown_code: "Ссылка больше не действует. Новую ссылку выдает руководитель компании.",
  "team_link/access_disabled": "Доступ отключен. Восстановить его может администратор компании.",
  "auth/code_resend_too_soon": "Код уже отправлен. Дождитесь письма или повторите отправку через минуту.",
  "auth/invalid_code": "Код неверный или истек. Проверьте код или получите новый.",
  invalid_credentials: "Код неверный или истек. Получите новый.",
  platform_operator: "Аккаунт штаба нельзя подключить к команде компании.",
};
const JOIN_FALLBACK = "Не удалось продолжить. Проверьте сеть и повторите.";
export const NO_INVITATION = "В ссылке нет приглашения. Полную ссылку выдает руководитель компании.";
const ACCESS_CREATED = "Доступ создан. Продолжите вход через страницу входа.";

export function joinErrorMessage(error: unknown): string {
  if (error instanceof AuthError) {
    if (error.code && JOIN_MESSAGES[error.code]) return JOIN_MESSAGES[error.code];
    if (error.status > 0) return error.message;
  }
  return JOIN_FALLBACK;
}

/** The "token" parameter of an address fragment such as "#token=abc". */
export function tokenOfFragment(hash: string): string {
  return new URLSearchParams(hash.replace(/^#/, "")).get("token") ?? "";
}

const RESEND_WAIT_MS = 60_000;

function initial(): JoinState {
  return {
    step: "loading",
    token: "",
    company: "",
    roleName: "",
    name: "",
    email: "",
    code: "",
    password: "",
    busy: false,
    message: "",
    hint: "",
    joinedCompany: null,
    totpToken: null,
    resendDeadline: null,
  };
}

export class JoinFlow {
  readonly store = new ObservableStore<JoinState>(initial());
  private readonly deps: JoinDeps;
  private current: AbortController | null = null;
  private leaving = false;

  constructor(deps: Partial<JoinDeps> = {}) {
    this.deps = {
      request: authRequest,
      save: saveSignIn,
      navigate: (url) => window.location.replace(url),
      now: () => Date.now(),
      ...deps,
    };
  }

  private get state(): JoinState {
    return this.store.getState();
  }

  update(patch: Partial<Pick<JoinState, "name" | "email" | "code" | "password">>): void {
    this.store.setState(patch);
  }

  /** Starts over for the token of the current fragment. */
  async open(hash: string): Promise<void> {
    this.current?.abort();
    this.current = null;
    const token = tokenOfFragment(hash);
    this.store.setState({ ...initial(), token });
    if (!token) {
      this.store.setState({ step: "invalid", message: NO_INVITATION });
      return;
    }
    const controller = new AbortController();
    this.current = controller;
    try {
      const preview = await this.deps.request("/auth/company/team-link/preview", { token }, controller.signal);
      if (this.current !== controller) return;
      this.store.setState({
        step: "details",
        company: typeof preview.company === "string" ? preview.company : "",
        roleName: typeof preview.role_name === "string" ? preview.role_name : "",
      });
    } catch (error) {
      if (isAbort(error) || this.current !== controller) return;
      this.store.setState({ step: "invalid", message: joinErrorMessage(error) });
    } finally {
      if (this.current === controller) this.current = null;
    }
  }

  private async run(operation: (signal: AbortSignal) => Promise<void>): Promise<void> {
    if (this.state.busy || this.leaving) return;
    const controller = new AbortController();
    this.current = controller;
    this.store.setState({ busy: true, message: "" });
    try {
      await operation(controller.signal);
    } catch (error) {
      if (!isAbort(error) && this.current === controller) {
        this.store.setState({ message: joinErrorMessage(error) });
      }
    } finally {
      if (this.current === controller) {
        this.current = null;
        this.store.setState({ busy: false });
      }
    }
  }

  requestCode(): Promise<void> {
    const name = this.state.name.trim();
    const email = this.state.email.trim();
    if (!name || name.length > 150 || !isValidEmail(email)) {
      this.store.setState({ message: "Укажите имя, фамилию и почту." });
      return Promise.resolve();
    }
    return this.run(async (signal) => {
      await this.deps.request("/auth/login/request-code", { email }, signal);
      this.store.setState({ step: "code", code: "", resendDeadline: this.deps.now() + RESEND_WAIT_MS });
    });
  }

  changeEmail(): void {
    this.current?.abort();
    this.current = null;
    this.store.setState({ step: "details", code: "", message: "", busy: false });
  }

  submitCode(): Promise<void> {
    const code = this.state.code.trim();
    if (!/^\d{6}$/.test(code)) {
      this.store.setState({ message: "Введите шесть цифр кода." });
      return Promise.resolve();
    }
    return this.run(async (signal) => {
      const { token } = this.state;
      const email = this.state.email.trim();
      let company = this.state.joinedCompany;
      if (!company) {
        const joined = await this.deps.request(
          "/auth/company/team-link/join",
          { token, email, email_code: code, full_name: this.state.name.trim() },
          signal,
        );
        company = typeof joined.company === "string" ? joined.company : String(joined.company ?? "");
        this.store.setState({ joinedCompany: company });
      }
      const answer = await this.deps.request("/auth/login/verify-code", { email, code, company }, signal);
      this.handleAnswer(answer);
    });
  }

  submitSecondStep(): Promise<void> {
    const { step, totpToken, joinedCompany } = this.state;
    return this.run(async (signal) => {
      const answer =
        step === "totp"
          ? await this.deps.request(
              "/auth/login/totp",
              { totp_token: totpToken, company: joinedCompany, code: this.state.code.trim() },
              signal,
            )
          : await this.deps.request(
              "/auth/login/2fa-password",
              { totp_token: totpToken, company: joinedCompany, password: this.state.password },
              signal,
            );
      this.handleAnswer(answer);
    });
  }

  private handleAnswer(answer: AuthBody): void {
    if (answer.requires_totp || answer.requires_2fa_password) {
      const token = typeof answer.totp_token === "string" ? answer.totp_token : "";
      if (!token) throw new AuthError(JOIN_FALLBACK);
      this.store.setState({
        step: answer.requires_totp ? "totp" : "password",
        totpToken: token,
        code: "",
        password: "",
        hint: typeof answer.hint === "string" && answer.hint ? answer.hint : "Введите пароль двухэтапной проверки.",
      });
      return;
    }
    if (answer.requires_company_selection) {
      this.store.setState({ step: "finished", message: ACCESS_CREATED });
      return;
    }
    this.deps.save(answer, this.state.email.trim());
    this.leaving = true;
    this.deps.navigate("/cabinet/");
  }

  resend(): Promise<void> {
    const { resendDeadline } = this.state;
    if (resendDeadline !== null && this.deps.now() < resendDeadline) return Promise.resolve();
    return this.run(async (signal) => {
      await this.deps.request("/auth/login/request-code", { email: this.state.email.trim() }, signal);
      this.store.setState({ resendDeadline: this.deps.now() + RESEND_WAIT_MS });
    });
  }

  dispose(): void {
    this.current?.abort();
  }
}
