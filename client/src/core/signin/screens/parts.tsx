import { useEffect, useState, type FormEvent, type ReactNode } from "react";
import { inDesktopShell, publicSiteOrigin } from "../desktop";

const LEGAL_PAGES = [
  { path: "/legal/terms/", label: "Условия использования" },
  { path: "/legal/privacy/", label: "Политика обработки данных" },
];

/** The frame of every sign-in page: brand, heading, the form, and the legal footer. */
export function SignInFrame(props: { title: string; line?: ReactNode; children: ReactNode; aside?: ReactNode }) {
  const desktop = inDesktopShell();
  return (
    <main className="signin">
      <div className="signin-row">
        <section className="signin-card">
          <a className="signin-brand" href={desktop ? "/cabinet/" : "/"}>
            Orvex
          </a>
          <h1 id="signin-title">{props.title}</h1>
          {props.line ? <p className="signin-line">{props.line}</p> : null}
          {props.children}
        </section>
        {props.aside}
      </div>
      <footer className="signin-footer">
        {LEGAL_PAGES.map((page) =>
          desktop ? (
            <a
              key={page.path}
              href={publicSiteOrigin() + page.path}
              onClick={(event) => {
                // The shell has no public pages of its own: open them on the public site.
                event.preventDefault();
                window.open(publicSiteOrigin() + page.path, "_blank", "noopener");
              }}
            >
              {page.label}
            </a>
          ) : (
            <a key={page.path} href={page.path} target="_blank" rel="noopener">
              {page.label}
            </a>
          ),
        )}
      </footer>
    </main>
  );
}

export function Form(props: { onSubmit: () => void; children: ReactNode }) {
  return (
    <form
      className="signin-form"
      noValidate
      onSubmit={(event: FormEvent) => {
        event.preventDefault();
        props.onSubmit();
      }}
    >
      {props.children}
    </form>
  );
}

export function Field(props: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  type?: string;
  name?: string;
  autoComplete?: string;
  inputMode?: "numeric" | "email" | "text";
  maxLength?: number;
  disabled?: boolean;
  autoFocus?: boolean;
}) {
  return (
    <label className="signin-field">
      <span>{props.label}</span>
      <input
        type={props.type ?? "text"}
        name={props.name}
        value={props.value}
        autoComplete={props.autoComplete}
        inputMode={props.inputMode}
        maxLength={props.maxLength}
        disabled={props.disabled}
        autoFocus={props.autoFocus}
        onChange={(event) => props.onChange(event.target.value)}
      />
    </label>
  );
}

/** The six-digit code from the sign-in letter. */
export function EmailCodeField(props: { value: string; onChange: (code: string) => void }) {
  return (
    <Field
      label="Код из письма"
      name="code"
      inputMode="numeric"
      autoComplete="one-time-code"
      maxLength={6}
      value={props.value}
      onChange={props.onChange}
    />
  );
}

type ValueProps = { value: string; onChange: (value: string) => void };

/** The e-mail address of a sign-in, a sign-up or a password reset. */
export function EmailField(props: ValueProps) {
  return <Field label="Почта" name="email" type="email" autoComplete="email" {...props} />;
}

/** A password: the current one to sign in ("current-password"), or a new one ("new-password"). */
export function PasswordField(props: ValueProps & { autoComplete?: "current-password" | "new-password" }) {
  return (
    <Field
      label="Пароль"
      name="password"
      type="password"
      autoComplete={props.autoComplete ?? "current-password"}
      value={props.value}
      onChange={props.onChange}
    />
  );
}

/** A person's name and surname. */
export function NameField(props: ValueProps & { label?: string; name?: string; maxLength?: number }) {
  return (
    <Field
      label={props.label ?? "Имя и фамилия"}
      name={props.name ?? "name"}
      autoComplete="name"
      maxLength={props.maxLength}
      value={props.value}
      onChange={props.onChange}
    />
  );
}

/** The second step's code: from the authenticator app, or (recovery) a recovery code. */
export function SecondFactorField(props: ValueProps & { recovery?: boolean }) {
  return (
    <Field
      label={props.recovery ? "Код восстановления" : "Код подтверждения"}
      name="totp"
      inputMode={props.recovery ? "text" : "numeric"}
      autoComplete="one-time-code"
      value={props.value}
      onChange={props.onChange}
    />
  );
}

/** The end of a step's form: the step's message, then its submit button. */
export function Submit(props: { message: string; busy: boolean; children: ReactNode }) {
  return (
    <>
      <Message text={props.message} />
      <button type="submit" disabled={props.busy}>
        {props.children}
      </button>
    </>
  );
}

/** Milliseconds left until `deadline` (none: 0), redrawn every second and on return to the page. */
export function useTimeLeft(deadline: number | null): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (deadline === null) return;
    const tick = () => setNow(Date.now());
    tick();
    const timer = setInterval(tick, 1000);
    const onVisible = () => {
      if (document.visibilityState === "visible") tick();
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [deadline]);
  return deadline === null ? 0 : Math.max(0, deadline - now);
}

export function Message(props: { text: string }) {
  return props.text ? (
    <p className="signin-message" role="alert">
      {props.text}
    </p>
  ) : null;
}

export function LinkButton(props: { onClick: () => void; children: ReactNode; disabled?: boolean }) {
  return (
    <button type="button" className="signin-link" onClick={props.onClick} disabled={props.disabled}>
      {props.children}
    </button>
  );
}
