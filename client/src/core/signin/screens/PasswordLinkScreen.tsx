import { useRef, useState } from "react";
import { AccountStore } from "../../accounts";
import { authRequest } from "../authRequest";
import { checkPasswordLink, passwordLinkFailure, VARIANT_TEXTS, type LinkVariant } from "../passwordLink";
import { Field, Form, Message, SignInFrame } from "./parts";

export interface PasswordLinkDeps {
  request: typeof authRequest;
  signIn: (login: string, password: string) => Promise<{ status: string }>;
  navigate: (url: string) => void;
}

const defaultDeps: PasswordLinkDeps = {
  request: authRequest,
  signIn: (login, password) => AccountStore.login(login, password),
  navigate: (url) => window.location.replace(url),
};

export function PasswordLinkScreen(props: { variant: LinkVariant; deps?: Partial<PasswordLinkDeps> }) {
  const deps = { ...defaultDeps, ...props.deps };
  const texts = VARIANT_TEXTS[props.variant];
  const [password, setPassword] = useState("");
  const [repeat, setRepeat] = useState("");
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState(false);
  const running = useRef(false);

  const submit = async () => {
    if (running.current) return;
    const token = new URLSearchParams(window.location.search).get("token") ?? "";
    const problem = checkPasswordLink(token, password, repeat);
    if (problem) {
      setMessage(problem);
      return;
    }
    running.current = true;
    setBusy(true);
    setMessage("");
    try {
      const answer = await deps.request("/auth/reset-password", { token, newPassword: password });
      const email = typeof answer.email === "string" ? answer.email : "";
      if (email) {
        try {
          const result = await deps.signIn(email, password);
          if (result.status === "ok") {
            deps.navigate("/cabinet/");
            return;
          }
        } catch {
          // The password is saved; the person can still sign in from the sign-in page.
        }
      }
      setDone(true);
    } catch (error) {
      const text = passwordLinkFailure(error);
      if (text) setMessage(text);
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  if (done) {
    return (
      <SignInFrame title="Пароль сохранен" line={texts.done}>
        <a className="signin-button" href="/login/">
          Войти в кабинет
        </a>
      </SignInFrame>
    );
  }
  return (
    <SignInFrame title={texts.title} line={texts.text}>
      <Form onSubmit={() => void submit()}>
        <Field
          label="Новый пароль"
          name="password"
          type="password"
          autoComplete="new-password"
          value={password}
          onChange={setPassword}
        />
        <Field
          label="Повторите пароль"
          name="repeat"
          type="password"
          autoComplete="new-password"
          value={repeat}
          onChange={setRepeat}
        />
        <Message text={message} />
        <button type="submit" disabled={busy}>
          {texts.button}
        </button>
      </Form>
    </SignInFrame>
  );
}
