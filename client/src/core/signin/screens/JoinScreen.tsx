import { useEffect, useState } from "react";
import { useStore } from "../../store";
import { JoinFlow } from "../joinFlow";
import { EmailCodeField, Field, Form, LinkButton, Message, SignInFrame } from "./parts";

function useSecondsLeft(deadline: number | null): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (deadline === null) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [deadline]);
  return deadline === null ? 0 : Math.max(0, Math.ceil((deadline - now) / 1000));
}

export function JoinScreen(props: { flow?: JoinFlow }) {
  const [flow] = useState(() => props.flow ?? new JoinFlow());
  const state = useStore(flow.store, (s) => s);
  const secondsLeft = useSecondsLeft(state.resendDeadline);
  useEffect(() => {
    void flow.open(window.location.hash);
    const onHash = () => void flow.open(window.location.hash);
    window.addEventListener("hashchange", onHash);
    return () => {
      window.removeEventListener("hashchange", onHash);
      flow.dispose();
    };
  }, [flow]);

  const line = state.company || undefined;
  let body;
  switch (state.step) {
    case "loading":
      body = <p className="signin-note">Загрузка…</p>;
      break;
    case "invalid":
    case "finished":
      body = (
        <>
          <Message text={state.message} />
          <a className="signin-button" href="/login/">
            Войти
          </a>
        </>
      );
      break;
    case "details":
      body = (
        <Form onSubmit={() => void flow.requestCode()}>
          {state.roleName ? (
            <p className="signin-note">
              Роль в компании: <strong>{state.roleName}</strong>
            </p>
          ) : null}
          <Field
            label="Имя и фамилия"
            name="name"
            autoComplete="name"
            maxLength={150}
            value={state.name}
            onChange={(name) => flow.update({ name })}
          />
          <Field
            label="Почта"
            name="email"
            type="email"
            autoComplete="email"
            value={state.email}
            onChange={(email) => flow.update({ email })}
          />
          <Message text={state.message} />
          <button type="submit" disabled={state.busy}>
            Получить код
          </button>
        </Form>
      );
      break;
    case "code":
      body = (
        <>
          <Form onSubmit={() => void flow.submitCode()}>
            <EmailCodeField value={state.code} onChange={(code) => flow.update({ code })} />
            <Message text={state.message} />
            <button type="submit" disabled={state.busy}>
              Войти
            </button>
          </Form>
          {secondsLeft > 0 ? (
            <p className="signin-note">Новый код через {secondsLeft} с</p>
          ) : (
            <LinkButton onClick={() => void flow.resend()} disabled={state.busy}>
              Получить новый код
            </LinkButton>
          )}
          <LinkButton onClick={() => flow.changeEmail()}>Изменить почту</LinkButton>
        </>
      );
      break;
    case "totp":
    case "password":
      body = (
        <Form onSubmit={() => void flow.submitSecondStep()}>
          {state.step === "totp" ? (
            <Field
              label="Код подтверждения"
              name="totp"
              inputMode="numeric"
              autoComplete="one-time-code"
              value={state.code}
              onChange={(code) => flow.update({ code })}
            />
          ) : (
            <>
              <p className="signin-note">{state.hint}</p>
              <Field
                label="Пароль"
                name="password"
                type="password"
                autoComplete="current-password"
                value={state.password}
                onChange={(password) => flow.update({ password })}
              />
            </>
          )}
          <Message text={state.message} />
          <button type="submit" disabled={state.busy}>
            Войти
          </button>
        </Form>
      );
      break;
  }
  return (
    <SignInFrame title="Вход в команду" line={line}>
      {body}
    </SignInFrame>
  );
}
