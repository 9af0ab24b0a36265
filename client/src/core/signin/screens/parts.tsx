import type { FormEvent, ReactNode } from "react";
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
