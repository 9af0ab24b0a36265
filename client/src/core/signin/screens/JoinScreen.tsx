import { useEffect, useState } from "react";
import { useStore } from "../../store";
import { JoinFlow } from "../joinFlow";
import {
  EmailCodeField,
  EmailField,
  Form,
  LinkButton,
  Message,
  NameField,
  PasswordField,
  SecondFactorField,
  SignInFrame,
  Submit,
  useTimeLeft,
} from "./parts";

export function JoinScreen(props: { flow?: JoinFlow }) {
  const [flow] = useState(() => props.flow ?? new JoinFlow());
  const state = useStore(flow.store, (s) => s);
  const secondsLeft = Math.ceil(useTimeLeft(state.resendDeadline) / 1000);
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
          <NameField maxLength={150} value={state.name} onChange={(name) => flow.update({ name })} />
          <EmailField value={state.email} onChange={(email) => flow.update({ email })} />
          <Submit message={state.message} busy={state.busy}>
            Получить код
          </Submit>
        </Form>
      );
      break;
    case "code":
      body = (
        <>
          <Form onSubmit={() => void flow.submitCode()}>
            <EmailCodeField value={state.code} onChange={(code) => flow.update({ code })} />
            <Submit message={state.message} busy={state.busy}>
              Войти
            </Submit>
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
            <SecondFactorField value={state.code} onChange={(code) => flow.update({ code })} />
          ) : (
            <>
              <p className="signin-note">{state.hint}</p>
              <PasswordField value={state.password} onChange={(password) => flow.update({ password })} />
            </>
          )}
          <Submit message={state.message} busy={state.busy}>
            Войти
          </Submit>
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
