// The stepped sign-in: email or login, password, codes, TOTP, companies, registration, the
// outside providers and the messenger link, each step an operation over one observable state.
import { failureText } from "../api";
import { ObservableStore } from "../store";
import { withQuery, type AuthBody } from "./authRequest";
import { AuthError, isAbort } from "./errors";
import { nextPath } from "./nextPath";
import { isValidEmail, passwordTooLong, EMAIL_HINT } from "./rules";
import { PUBLIC_SITE_HOST, YANDEX_AUTHORIZE_URL } from "../config";
import { publicSiteOrigin } from "./desktop";
import { pollDelay } from "./deviceLink";
import { PASSKEY_UNSUPPORTED, assertionBody, hostFitsRpId, requestOptions, type PasskeyBegin } from "./passkey";
import { PROVIDER_FAILED, beginProviderSignIn, readProviderReturn } from "./provider";
import {
  FALLBACK_FAILURE,
  TOTP_RESTART,
  CONFIRM_EXPIRED,
  REQUIRED_ALL,
  isInn,
  YANDEX_UNAVAILABLE,
  MAX_UNAVAILABLE,
  MAX_BROKEN,
  MAX_EXPIRED,
  isMessengerLink,
  RESEND_WAIT_MS,
  LOOKUP_DELAY_MS,
  isSixDigits,
  initialState,
  defaultDeps,
  type Step,
  type SignupRole,
  type CompanyChoice,
  type Requisites,
  type MessengerLink,
  type LoginState,
  type LoginDeps,
  type Kept,
} from "./loginState";

export type { LoginDeps, LoginState, Step } from "./loginState";

/** The stepped sign-in screen's state and operations; the screen only draws it. */
export class LoginFlow {
  readonly store = new ObservableStore<LoginState>(initialState());
  private readonly deps: LoginDeps;
  private current: AbortController | null = null;
  private leaving = false;
  private lookupTimer: ReturnType<typeof setTimeout> | null = null;
  private lookupAbort: AbortController | null = null;
  private lastLookedUp = "";
  private messengerTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(deps: Partial<LoginDeps> = {}) {
    this.deps = { ...defaultDeps, ...deps };
  }

  private get state(): LoginState {
    return this.store.getState();
  }

  private set(patch: Partial<LoginState>): void {
    this.store.setState(patch);
  }

  /** Typing into a field. */
  update(
    patch: Partial<
      Pick<LoginState, "email" | "login" | "password" | "code" | "name" | "inn" | "companyName" | "headName">
    >,
  ): void {
    this.set(patch);
    if (patch.inn !== undefined) this.scheduleLookup();
  }

  /** A link between steps: nothing of the previous step survives. */
  goTo(step: Step): void {
    this.enter(step, {});
  }

  /**
   * Going to a step clears everything kept by the one before; the values the next step needs
   * are put back afterwards, so clearing never loses what the transition carries over.
   */
  private enter(step: Step, keep: Kept): void {
    this.current?.abort();
    this.current = null;
    this.stopMessenger();
    this.set({
      provider: null,
      messenger: null,
      messengerExpired: false,
      viaYandex: false,
      step,
      busy: false,
      totpToken: null,
      totpStaff: false,
      credentials: null,
      password: "",
      company: null,
      companies: null,
      recovery: false,
      code: "",
      message: "",
      emailCode: null,
      ...keep,
    });
  }

  /** Settles once the sign-in methods are read (or could not be). */
  private methodsRead: Promise<void> = Promise.resolve();

  loadMethods(): Promise<void> {
    this.methodsRead = this.readMethods();
    return this.methodsRead;
  }

  private async readMethods(): Promise<void> {
    try {
      const answer = await this.deps.request("/auth/methods");
      const text = (value: unknown) => (typeof value === "string" ? value : "");
      this.set({
        methods: {
          companyCreation: answer.companyCreation === true,
          emailRegistration: answer.emailRegistration === true,
          yandexWeb: answer.yandexWeb === true,
          yandexClientId: text(answer.yandexClientId),
          yandexRedirectUri: text(answer.yandexRedirectUri),
          max: answer.max === true,
        },
      });
    } catch {
      // Without the list registration stays off; signing in works regardless.
    }
  }

  /** One operation at a time; a new one is ignored while one runs or the page is being left. */
  private async run(operation: (signal: AbortSignal) => Promise<void>): Promise<void> {
    if (this.state.busy || this.leaving) return;
    const controller = new AbortController();
    this.current = controller;
    this.set({ message: "", busy: true });
    try {
      await operation(controller.signal);
    } catch (error) {
      if (this.current === controller && !isAbort(error)) this.fail(error);
    } finally {
      if (this.current === controller) {
        this.current = null;
        this.set({ busy: false });
      }
    }
  }

  private fail(error: unknown): void {
    const code = error instanceof AuthError ? error.code : undefined;
    const { step, methods, credentials, emailCode } = this.state;
    if (code === "auth/identity_not_linked") {
      this.enter("provider", { provider: "yandex" });
    } else if (code === "auth/no_company" && (step === "code" || step === "password") && methods.companyCreation) {
      this.enter("register", {
        role: "company",
        credentials: step === "password" ? credentials : null,
        emailCode: step === "code" ? emailCode : null,
      });
    } else if (code === "auth/invalid_totp_token") {
      this.enter("email", {});
    } else if (code === "auth/weak_password" && step === "signupCode") {
      this.enter("signupEmail", { password: this.state.password });
    }
    this.set({ message: failureText(error, FALLBACK_FAILURE) });
  }

  private invalid(message: string): void {
    this.set({ message });
  }

  private async handleAnswer(answer: AuthBody, identifier: string, target?: string): Promise<void> {
    if (answer.requires_totp) {
      const token = typeof answer.totp_token === "string" ? answer.totp_token : "";
      if (!token) throw new AuthError(TOTP_RESTART);
      this.enter("totp", { totpToken: token, totpStaff: answer.staff === true });
      return;
    }
    if (answer.requires_company_selection) {
      const token = typeof answer.totp_token === "string" && answer.totp_token ? answer.totp_token : null;
      const companies = Array.isArray(answer.companies) ? (answer.companies as CompanyChoice[]) : [];
      const { messenger, viaYandex } = this.state;
      this.enter("company", {
        totpToken: token,
        credentials: this.state.credentials,
        emailCode: this.state.emailCode,
        companies,
        viaYandex,
      });
      // The messenger sign-in continues with the same token and the chosen company.
      if (messenger) this.set({ messenger });
      return;
    }
    const operator = this.deps.save(answer, identifier);
    this.leaving = true;
    this.deps.navigate(target ?? nextPath(this.deps.search(), operator));
  }

  submitEmail(): Promise<void> {
    const email = this.state.email.trim();
    if (!isValidEmail(email)) return Promise.resolve(this.invalid(EMAIL_HINT));
    return this.run(async (signal) => {
      await this.deps.request("/auth/login/request-code", { email }, signal);
      this.enter("code", { resendDeadline: this.deps.now() + RESEND_WAIT_MS });
    });
  }

  submitCode(): Promise<void> {
    const code = this.state.code.trim();
    if (!isSixDigits(code)) return Promise.resolve(this.invalid("Введите код подтверждения."));
    const email = this.state.email.trim();
    return this.run(async (signal) => {
      this.set({ emailCode: { email, code } });
      const answer = await this.deps.request("/auth/login/verify-code", { email, code }, signal);
      await this.handleAnswer(answer, email);
    });
  }

  submitPassword(): Promise<void> {
    const login = this.state.login.trim();
    const password = this.state.password;
    if (!login || !password) return Promise.resolve(this.invalid("Введите почту или логин и пароль."));
    return this.run(async (signal) => {
      this.set({ credentials: { login, password } });
      const answer = await this.deps.request("/auth/login", { login, password }, signal);
      await this.handleAnswer(answer, login);
    });
  }

  submitReset(): Promise<void> {
    const email = this.state.email.trim();
    if (!isValidEmail(email)) return Promise.resolve(this.invalid(EMAIL_HINT));
    return this.run(async (signal) => {
      await this.deps.request("/auth/forgot-password", { email }, signal);
      this.enter("resetSent", {});
    });
  }

  toggleRecovery(): void {
    if (this.state.totpStaff) return;
    this.set({ recovery: !this.state.recovery, code: "", message: "" });
  }

  submitTotp(): Promise<void> {
    const { recovery, totpToken } = this.state;
    const code = this.state.code.trim();
    if (recovery ? !code : !isSixDigits(code)) {
      return Promise.resolve(this.invalid("Введите код подтверждения."));
    }
    return this.run(async (signal) => {
      const body: AuthBody = recovery
        ? { totp_token: totpToken, recovery_code: code }
        : { totp_token: totpToken, code };
      const answer = await this.deps.request("/auth/login/totp", body, signal);
      await this.handleAnswer(answer, this.identifier());
    });
  }

  chooseCompany(company: string): Promise<void> {
    return this.run(async (signal) => {
      this.set({ company });
      const { totpToken, credentials, messenger, viaYandex } = this.state;
      let answer: AuthBody;
      if (totpToken) {
        answer = await this.deps.request("/auth/login/totp", { totp_token: totpToken, company }, signal);
      } else if (credentials) {
        answer = await this.deps.request("/auth/login", { ...credentials, company }, signal);
      } else if (messenger) {
        answer = await this.deps.request(
          withQuery("/auth/login/max/poll", { token: messenger.token, key: messenger.key, company }),
          undefined,
          signal,
        );
        if (typeof answer.status === "string") throw new AuthError(MAX_EXPIRED);
      } else if (viaYandex) {
        await this.leaveForProvider(company);
        return;
      } else {
        throw new AuthError(CONFIRM_EXPIRED);
      }
      await this.handleAnswer(answer, this.identifier());
    });
  }

  /** Sends the code again once the wait is over; the wait restarts. */
  resend(): Promise<void> {
    const { step, resendDeadline } = this.state;
    if (step !== "code" && step !== "signupCode") return Promise.resolve();
    if (resendDeadline !== null && this.deps.now() < resendDeadline) return Promise.resolve();
    const email = this.state.email.trim();
    const path = step === "code" ? "/auth/login/request-code" : "/auth/register/send-code";
    return this.run(async (signal) => {
      await this.deps.request(path, { email }, signal);
      this.set({ resendDeadline: this.deps.now() + RESEND_WAIT_MS });
    });
  }

  chooseRole(role: SignupRole): void {
    this.set({ role, message: "" });
  }

  continueRegistration(): void {
    const { methods, role } = this.state;
    if (!methods.emailRegistration || (role === "company" && !methods.companyCreation)) {
      this.set({ message: "Регистрация сейчас недоступна. Повторите позже." });
      return;
    }
    this.enter("signupEmail", { role });
  }

  submitSignupEmail(): Promise<void> {
    const { name, password, role, methods } = this.state;
    const email = this.state.email.trim();
    if (!name.trim()) return Promise.resolve(this.invalid("Укажите имя и фамилию."));
    if (!isValidEmail(email)) return Promise.resolve(this.invalid(EMAIL_HINT));
    if (password.length < 6) {
      return Promise.resolve(this.invalid("Пароль должен содержать не менее 6 символов."));
    }
    if (passwordTooLong(password)) {
      return Promise.resolve(this.invalid("Пароль слишком длинный. Используйте более короткий пароль."));
    }
    if (role === "company" && !methods.companyCreation) {
      return Promise.resolve(this.invalid("Регистрация компании сейчас недоступна. Повторите позже."));
    }
    return this.run(async (signal) => {
      await this.deps.request("/auth/register/check-email", { email }, signal);
      await this.deps.request("/auth/register/send-code", { email }, signal);
      // The account is created on the next step, which still needs the password typed here.
      this.enter("signupCode", { password, role, resendDeadline: this.deps.now() + RESEND_WAIT_MS });
    });
  }

  submitSignupCode(): Promise<void> {
    const code = this.state.code.trim();
    if (!isSixDigits(code)) return Promise.resolve(this.invalid("Введите код подтверждения."));
    const { password, role } = this.state;
    const email = this.state.email.trim();
    const name = this.state.name.trim();
    return this.run(async (signal) => {
      await this.deps.request("/auth/register", { email, password, code, name }, signal);
      if (role === "company") {
        this.enter("register", { role, credentials: { login: email, password } });
      } else {
        this.enter("done", { role });
      }
    });
  }

  private scheduleLookup(): void {
    if (this.lookupTimer) clearTimeout(this.lookupTimer);
    this.lookupTimer = null;
    const inn = this.state.inn.trim();
    if (this.state.step !== "register" || !isInn(inn) || inn === this.lastLookedUp) return;
    this.lookupTimer = setTimeout(() => {
      this.lookupTimer = null;
      void this.lookup(inn);
    }, LOOKUP_DELAY_MS);
  }

  /** The "Заполнить по ИНН" button. */
  fillByInn(): Promise<void> {
    const inn = this.state.inn.trim();
    if (!isInn(inn)) return Promise.resolve(this.set({ requisitesNote: "Введите ИНН организации или ИП." }));
    return this.run((signal) => this.lookup(inn, signal));
  }

  private async lookup(inn: string, signal?: AbortSignal): Promise<void> {
    this.lookupAbort?.abort();
    const controller = new AbortController();
    this.lookupAbort = controller;
    signal?.addEventListener("abort", () => controller.abort());
    this.lastLookedUp = inn;
    try {
      const found = await this.deps.request<Requisites>(
        withQuery("/auth/company/requisites", { inn }),
        undefined,
        controller.signal,
      );
      if (this.lookupAbort !== controller) return;
      const note =
        found.status === "LIQUIDATED"
          ? "Деятельность прекращена. Проверьте ИНН."
          : found.legal_address
            ? "Реквизиты заполнены. Проверьте данные."
            : "Данные заполнены. Юридический адрес можно указать вручную.";
      this.set({
        requisites: found,
        companyName: found.short_name || found.legal_name || this.state.companyName,
        headName: found.director_full_name || this.state.headName,
        requisitesNote: note,
      });
    } catch (error) {
      if (isAbort(error) || this.lookupAbort !== controller) return;
      const code = error instanceof AuthError ? error.code : undefined;
      this.set({
        requisitesNote:
          code === "selfserve/inn_required"
            ? "Проверьте ИНН."
            : "Не удалось найти реквизиты. Данные можно заполнить вручную.",
      });
    }
  }

  submitRegister(): Promise<void> {
    const inn = this.state.inn.trim();
    const companyName = this.state.companyName.trim();
    const name = this.state.name.trim();
    if (!isInn(inn) || !companyName || !name) return Promise.resolve(this.invalid(REQUIRED_ALL));
    const { credentials, emailCode, requisites } = this.state;
    return this.run(async (signal) => {
      const proof: AuthBody = credentials
        ? { login: credentials.login, password: credentials.password }
        : emailCode
          ? { email: emailCode.email, email_code: emailCode.code }
          : {};
      if (!credentials && !emailCode) throw new AuthError(CONFIRM_EXPIRED);
      const body: AuthBody = {
        ...proof,
        full_name: name,
        company_name: companyName,
        inn,
        head_full_name: this.state.headName.trim(),
      };
      if (requisites && requisites.inn === inn) body.requisites = requisites;
      const answer = await this.deps.request("/auth/create-company", body, signal);
      await this.handleAnswer(answer, credentials?.login ?? emailCode?.email ?? "", "/cabinet/");
    });
  }

  // ---- outside ways in -------------------------------------------------------------------

  /** A sign-in answer that arrived from outside the form (the QR panel). */
  signInWith(answer: AuthBody): Promise<void> {
    return this.run(() => this.handleAnswer(answer, ""));
  }

  signInWithYandex(): Promise<void> {
    return this.run(() => this.leaveForProvider(null));
  }

  private async leaveForProvider(company: string | null): Promise<void> {
    // A press right after the page opened waits for the methods instead of calling them off.
    await this.methodsRead;
    const { yandexWeb, yandexClientId, yandexRedirectUri } = this.state.methods;
    if (!yandexWeb || !yandexClientId || !yandexRedirectUri) throw new AuthError(YANDEX_UNAVAILABLE);
    const here = this.deps.location();
    let returnOrigin = "";
    try {
      returnOrigin = new URL(yandexRedirectUri).origin;
    } catch {
      returnOrigin = "";
    }
    // Inside the shell the provider returns to the public site's sign-in page, which the shell
    // forwards into the embedded one; a page elsewhere must be where the provider returns.
    const desktop = this.deps.desktop();
    if (returnOrigin !== here.origin && !desktop) {
      throw new AuthError(`Вход через Яндекс ID доступен на ${PUBLIC_SITE_HOST}.`);
    }
    const url = await beginProviderSignIn({
      authorizeUrl: YANDEX_AUTHORIZE_URL,
      clientId: yandexClientId,
      redirectUri: desktop && returnOrigin !== here.origin ? publicSiteOrigin() + "/login" : yandexRedirectUri,
      company,
      purpose: "login",
      location: here,
      storage: this.deps.session(),
    });
    this.leaving = true;
    this.deps.navigate(url);
  }

  /** On opening: finishes a sign-in that comes back from the identity provider. */
  resumeProvider(): Promise<void> {
    const action = readProviderReturn(this.deps.location(), this.deps.session(), this.deps.replaceAddress);
    if (action.kind === "none") return Promise.resolve();
    if (action.kind === "redirect") {
      this.leaving = true;
      this.deps.navigate(action.url);
      return Promise.resolve();
    }
    if (action.kind === "failed") return Promise.resolve(this.set({ message: PROVIDER_FAILED }));
    return this.run(async (signal) => {
      this.set({ viaYandex: true });
      const body: AuthBody = { code: action.code, codeVerifier: action.verifier };
      if (action.company) body.company = action.company;
      if (action.redirectUri) body.redirectUri = action.redirectUri;
      const answer = await this.deps.request("/auth/yandex", body, signal);
      await this.handleAnswer(answer, "");
    });
  }

  startMax(): Promise<void> {
    if (this.state.busy || this.leaving) return Promise.resolve();
    if (!this.state.methods.max) return Promise.resolve(this.invalid(MAX_UNAVAILABLE));
    this.enter("provider", { provider: "max" });
    return this.run(async (signal) => {
      const answer = await this.deps.request("/auth/login/max/start", undefined, signal, true);
      const token = typeof answer.token === "string" ? answer.token : "";
      if (!token || !isMessengerLink(answer.deepLink)) throw new AuthError(MAX_BROKEN);
      const qr = await this.deps.drawQr(answer.deepLink);
      if (signal.aborted) return;
      const key = typeof answer.pollKey === "string" ? answer.pollKey : "";
      this.set({ messenger: { token, key, deepLink: answer.deepLink, qr, delay: pollDelay(answer.pollIntervalMs) } });
      this.scheduleMessenger();
    });
  }

  private scheduleMessenger(): void {
    const messenger = this.state.messenger;
    if (!messenger) return;
    this.messengerTimer = setTimeout(() => void this.pollMessenger(messenger), messenger.delay);
  }

  private stopMessenger(): void {
    if (this.messengerTimer) clearTimeout(this.messengerTimer);
    this.messengerTimer = null;
  }

  private async pollMessenger(messenger: MessengerLink): Promise<void> {
    this.messengerTimer = null;
    if (this.state.messenger !== messenger || this.state.step !== "provider") return;
    // Polls only while the page is visible.
    if (!this.deps.visible() || this.state.busy) return this.scheduleMessenger();
    await this.run(async (signal) => {
      const answer = await this.deps.request(
        withQuery("/auth/login/max/poll", { token: messenger.token, key: messenger.key }),
        undefined,
        signal,
      );
      if (this.state.messenger !== messenger) return;
      if (answer.status === "pending") return;
      if (typeof answer.status === "string") {
        this.set({ messengerExpired: true, message: MAX_EXPIRED });
        return;
      }
      await this.handleAnswer(answer, "");
    });
    if (
      this.state.messenger === messenger &&
      !this.state.messengerExpired &&
      this.state.step === "provider" &&
      !this.leaving
    ) {
      this.scheduleMessenger();
    }
  }

  /** Passkeys are not offered inside the desktop shell. */
  passkeyOffered(): boolean {
    return !this.deps.desktop();
  }

  signInWithPasskey(): Promise<void> {
    if (this.state.busy || this.leaving) return Promise.resolve();
    const credentials = this.deps.passkeys();
    if (!credentials) return Promise.resolve(this.invalid(PASSKEY_UNSUPPORTED));
    this.enter("provider", { provider: "passkey" });
    return this.run(async (signal) => {
      const begin = await this.deps.request<PasskeyBegin>("/auth/passkey/login/begin", undefined, signal, true);
      const rpId = begin.publicKey?.rpId;
      if (!hostFitsRpId(this.deps.location().hostname, rpId)) {
        throw new AuthError(`Вход по ключу доступа доступен на ${PUBLIC_SITE_HOST}.`);
      }
      let credential: Credential | null;
      try {
        credential = await credentials.get({ publicKey: requestOptions(begin), signal });
      } catch (error) {
        // The person closed the browser's prompt: nothing to say.
        if (error instanceof DOMException && (error.name === "NotAllowedError" || error.name === "AbortError")) return;
        throw error;
      }
      if (!credential) return;
      const answer = await this.deps.request(
        "/auth/passkey/login/finish",
        { ceremony_id: begin.ceremony_id, credential: assertionBody(credential as PublicKeyCredential) },
        signal,
      );
      await this.handleAnswer(answer, "");
    });
  }

  private identifier(): string {
    return this.state.login.trim() || this.state.email.trim();
  }

  dispose(): void {
    this.stopMessenger();
    this.current?.abort();
    this.lookupAbort?.abort();
    if (this.lookupTimer) clearTimeout(this.lookupTimer);
  }
}
