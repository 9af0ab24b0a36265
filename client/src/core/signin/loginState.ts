// The stepped sign-in's state, its dependencies, steps and fixed texts (the flow is loginFlow.ts).
import { authRequest } from "./authRequest";
import { saveSignIn } from "./saveSignIn";
import { MAX_WEB_HOSTS } from "../config";
import { inDesktopShell } from "./desktop";
import { drawQr } from "./deviceLink";
import { passkeySupported } from "./passkey";

export type Step =
  | "email"
  | "code"
  | "password"
  | "reset"
  | "resetSent"
  | "totp"
  | "company"
  | "provider"
  | "role"
  | "signupEmail"
  | "signupCode"
  | "register"
  | "done";

export type SignupRole = "person" | "company";

export interface CompanyChoice {
  schema_name: string;
  company_name: string;
}

export interface Credentials {
  login: string;
  password: string;
}

export interface EmailCode {
  email: string;
  code: string;
}

export interface Requisites {
  inn: string;
  legal_name?: string;
  short_name?: string;
  kpp?: string;
  ogrn?: string;
  legal_address?: string;
  director_full_name?: string;
  director_post?: string;
  status?: string;
}

export interface SignInMethods {
  companyCreation: boolean;
  emailRegistration: boolean;
  yandexWeb: boolean;
  yandexClientId: string;
  yandexRedirectUri: string;
  max: boolean;
}

export type Provider = "yandex" | "max" | "passkey";

/** A messenger sign-in waiting for the confirmation in the messenger. */
export interface MessengerLink {
  token: string;
  key: string;
  deepLink: string;
  qr: string;
  delay: number;
}

export interface LoginState {
  step: Step;
  email: string;
  login: string;
  password: string;
  code: string;
  recovery: boolean;
  name: string;
  role: SignupRole;
  busy: boolean;
  message: string;
  /** Second-factor token, or "factor passed, company pending". */
  totpToken: string | null;
  totpStaff: boolean;
  /** The pair of a password sign-in, for the company choice and company creation. */
  credentials: Credentials | null;
  /** The e-mail code of a code sign-in, for company creation. */
  emailCode: EmailCode | null;
  companies: CompanyChoice[] | null;
  company: string | null;
  resendDeadline: number | null;
  methods: SignInMethods;
  inn: string;
  companyName: string;
  headName: string;
  requisites: Requisites | null;
  requisitesNote: string;
  /** The outside way in shown on step "provider". */
  provider: Provider | null;
  messenger: MessengerLink | null;
  messengerExpired: boolean;
  /** The sign-in came back from the identity provider (for the company choice). */
  viaYandex: boolean;
}

/** Values that a step change keeps because the next step needs them. */
export type Kept = Partial<
  Pick<
    LoginState,
    | "totpToken"
    | "totpStaff"
    | "credentials"
    | "emailCode"
    | "companies"
    | "password"
    | "role"
    | "resendDeadline"
    | "provider"
    | "viaYandex"
  >
>;

export interface LoginDeps {
  request: typeof authRequest;
  save: typeof saveSignIn;
  navigate: (url: string) => void;
  search: () => string;
  now: () => number;
  location: () => { pathname: string; search: string; origin: string; hostname: string };
  session: () => Storage;
  replaceAddress: (url: string) => void;
  visible: () => boolean;
  desktop: () => boolean;
  passkeys: () => CredentialsContainer | null;
  drawQr: (text: string) => Promise<string>;
}

export const RESEND_WAIT_MS = 60_000;
export const LOOKUP_DELAY_MS = 600;

export const FALLBACK_FAILURE = "Не удалось войти. Повторите позже.";
export const TOTP_RESTART = "Не удалось подтвердить вход. Начните вход заново.";
export const CONFIRM_EXPIRED = "Время подтверждения истекло. Войдите заново.";
export const REQUIRED_ALL = "Укажите имя, название компании и ИНН организации или ИП.";

export const isInn = (inn: string): boolean => /^(?:\d{10}|\d{12})$/.test(inn.trim());
export const isSixDigits = (code: string): boolean => /^\d{6}$/.test(code.trim());

export function initialState(): LoginState {
  return {
    step: "email",
    email: "",
    login: "",
    password: "",
    code: "",
    recovery: false,
    name: "",
    role: "person",
    busy: false,
    message: "",
    totpToken: null,
    totpStaff: false,
    credentials: null,
    emailCode: null,
    companies: null,
    company: null,
    resendDeadline: null,
    methods: {
      companyCreation: false,
      emailRegistration: false,
      yandexWeb: false,
      yandexClientId: "",
      yandexRedirectUri: "",
      max: false,
    },
    inn: "",
    companyName: "",
    headName: "",
    requisites: null,
    requisitesNote: "",
    provider: null,
    messenger: null,
    messengerExpired: false,
    viaYandex: false,
  };
}

export const defaultDeps: LoginDeps = {
  request: authRequest,
  save: saveSignIn,
  navigate: (url) => window.location.replace(url),
  search: () => window.location.search,
  now: () => Date.now(),
  location: () => window.location,
  session: () => window.sessionStorage,
  replaceAddress: (url) => window.history.replaceState(window.history.state, "", url),
  visible: () => document.visibilityState !== "hidden",
  desktop: inDesktopShell,
  passkeys: () => (passkeySupported() ? navigator.credentials : null),
  drawQr,
};

export const YANDEX_UNAVAILABLE = "Вход через Яндекс ID сейчас недоступен.";
export const MAX_UNAVAILABLE = "Вход через MAX сейчас недоступен.";
export const MAX_BROKEN = "Не удалось открыть вход через MAX. Повторите позже.";
export const MAX_EXPIRED = "Срок подтверждения истек. Начните вход заново.";

/** An https address on one of the messenger's web hosts. */
export function isMessengerLink(link: unknown): link is string {
  if (typeof link !== "string") return false;
  try {
    const url = new URL(link);
    return url.protocol === "https:" && MAX_WEB_HOSTS.includes(url.hostname.toLowerCase());
  } catch {
    return false;
  }
}
