import { useEffect, useState } from "react";
import { useStore } from "../../store";
import { LoginFlow, type LoginState, type Step } from "../loginFlow";
import { formatWait, passwordMeter } from "../rules";
import {
  EmailCodeField,
  EmailField,
  Field,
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
import { QrPanel } from "./QrPanel";

const PROVIDER_NAMES = { yandex: "Яндекс ID", max: "MAX" } as const;

const ROLE_LABELS = { person: "Сотрудник организации", company: "Подключить компанию" } as const;

function heading(state: LoginState): { title: string; line?: string } {
  const email = state.email.trim();
  const table: Record<Step, { title: string; line?: string }> = {
    email: { title: "Вход в кабинет Orvex", line: "Вход по коду из письма. Укажите почту аккаунта Orvex." },
    code: { title: "Код из письма", line: `Если такой аккаунт существует, код отправлен на ${email}.` },
    password: { title: "Вход по паролю" },
    reset: { title: "Восстановление пароля", line: "Ссылка для восстановления придет на почту." },
    resetSent: {
      title: "Письмо для восстановления",
      line: `Если такой аккаунт существует, ссылка отправлена на ${email}.`,
    },
    totp: {
      title: "Подтверждение входа",
      line: state.recovery
        ? "Введите один из сохраненных кодов восстановления."
        : "Введите код из приложения для двухфакторной аутентификации.",
    },
    company: { title: "Выбор компании", line: "Выберите компанию для входа." },
    provider: {
      title: "Другой способ входа",
      line:
        state.provider === "passkey"
          ? "Вход с помощью ключа доступа на устройстве."
          : `${PROVIDER_NAMES[state.provider ?? "yandex"]} должен быть связан с аккаунтом Orvex.`,
    },
    done: { title: "Аккаунт создан", line: "Доступ к компании появится после приглашения." },
    role: { title: "Выбор роли", line: "От роли зависят доступные разделы." },
    signupEmail: { title: "Регистрация", line: ROLE_LABELS[state.role] },
    signupCode: { title: "Подтверждение почты", line: `Код отправлен на ${email}.` },
    register: {
      title: "Подключение компании",
      line: "Объекты, лифты и команду можно добавить после регистрации.",
    },
  };
  return table[state.step];
}

function Resend(props: { flow: LoginFlow; state: LoginState }) {
  const remaining = useTimeLeft(props.state.resendDeadline);
  if (remaining > 0) {
    return <p className="signin-note">Повторная отправка через {formatWait(remaining)}</p>;
  }
  return (
    <LinkButton onClick={() => void props.flow.resend()} disabled={props.state.busy}>
      Отправить код еще раз
    </LinkButton>
  );
}

function SignupFooter(props: { flow: LoginFlow; signup: boolean }) {
  return props.signup ? (
    <p className="signin-switch">
      Уже есть аккаунт? <LinkButton onClick={() => props.flow.goTo("email")}>Войти</LinkButton>
    </p>
  ) : (
    <p className="signin-switch">
      Впервые в Orvex? <LinkButton onClick={() => props.flow.goTo("role")}>Регистрация</LinkButton>
    </p>
  );
}

function StepBody({ flow, state }: { flow: LoginFlow; state: LoginState }) {
  const busy = state.busy;
  switch (state.step) {
    case "email":
      return (
        <>
          <Form onSubmit={() => void flow.submitEmail()}>
            <EmailField value={state.email} onChange={(email) => flow.update({ email })} />
            <Submit message={state.message} busy={busy}>
              Получить код
            </Submit>
          </Form>
          <div className="signin-others" aria-label="Другие способы входа">
            <button type="button" className="signin-other" disabled={busy} onClick={() => void flow.signInWithYandex()}>
              Яндекс ID
            </button>
            <button type="button" className="signin-other" disabled={busy} onClick={() => void flow.startMax()}>
              MAX
            </button>
            {flow.passkeyOffered() ? (
              <button
                type="button"
                className="signin-other"
                disabled={busy}
                onClick={() => void flow.signInWithPasskey()}
              >
                Ключ доступа
              </button>
            ) : null}
          </div>
          <div className="signin-links">
            <LinkButton onClick={() => flow.goTo("password")}>Войти по паролю</LinkButton>
          </div>
          <SignupFooter flow={flow} signup={false} />
        </>
      );
    case "code":
    case "signupCode":
      return (
        <>
          <Form onSubmit={() => void (state.step === "code" ? flow.submitCode() : flow.submitSignupCode())}>
            <EmailCodeField value={state.code} onChange={(code) => flow.update({ code })} />
            <Submit message={state.message} busy={busy}>
              {state.step === "signupCode" ? "Создать аккаунт" : "Войти"}
            </Submit>
          </Form>
          <Resend flow={flow} state={state} />
          <div className="signin-links">
            <LinkButton onClick={() => flow.goTo(state.step === "code" ? "email" : "signupEmail")}>
              Изменить почту
            </LinkButton>
            {state.step === "code" ? (
              <LinkButton onClick={() => flow.goTo("password")}>Войти по паролю</LinkButton>
            ) : null}
          </div>
          <SignupFooter flow={flow} signup={state.step === "signupCode"} />
        </>
      );
    case "password":
      return (
        <>
          <Form onSubmit={() => void flow.submitPassword()}>
            <Field
              label="Почта или логин"
              name="login"
              autoComplete="username"
              value={state.login}
              onChange={(login) => flow.update({ login })}
            />
            <PasswordField value={state.password} onChange={(password) => flow.update({ password })} />
            <Submit message={state.message} busy={busy}>
              Войти
            </Submit>
          </Form>
          <div className="signin-links">
            <LinkButton onClick={() => flow.goTo("email")}>Войти по коду</LinkButton>
            <LinkButton onClick={() => flow.goTo("reset")}>Забыли пароль?</LinkButton>
          </div>
          <SignupFooter flow={flow} signup={false} />
        </>
      );
    case "reset":
      return (
        <>
          <Form onSubmit={() => void flow.submitReset()}>
            <EmailField value={state.email} onChange={(email) => flow.update({ email })} />
            <Submit message={state.message} busy={busy}>
              Получить ссылку
            </Submit>
          </Form>
          <div className="signin-links">
            <LinkButton onClick={() => flow.goTo("email")}>Вернуться ко входу</LinkButton>
          </div>
        </>
      );
    case "resetSent":
    case "done":
      return (
        <div className="signin-links">
          <Message text={state.message} />
          <LinkButton onClick={() => flow.goTo(state.step === "resetSent" ? "password" : "email")}>
            Вернуться ко входу
          </LinkButton>
        </div>
      );
    case "totp":
      return (
        <>
          <Form onSubmit={() => void flow.submitTotp()}>
            <SecondFactorField
              recovery={state.recovery}
              value={state.code}
              onChange={(code) => flow.update({ code })}
            />
            <Submit message={state.message} busy={busy}>
              Войти
            </Submit>
          </Form>
          <div className="signin-links">
            {state.totpStaff ? null : (
              <LinkButton onClick={() => flow.toggleRecovery()}>
                {state.recovery ? "Ввести код из приложения" : "Использовать код восстановления"}
              </LinkButton>
            )}
            <LinkButton onClick={() => flow.goTo("password")}>Войти по паролю</LinkButton>
          </div>
        </>
      );
    case "company":
      return (
        <>
          {state.companies && state.companies.length > 0 ? (
            <ul className="signin-companies">
              {state.companies.map((company) => (
                <li key={company.schema_name}>
                  <button type="button" disabled={busy} onClick={() => void flow.chooseCompany(company.schema_name)}>
                    {company.company_name || company.schema_name}
                  </button>
                </li>
              ))}
            </ul>
          ) : (
            <p className="signin-note">Доступных компаний нет. Доступ выдает администратор компании.</p>
          )}
          <Message text={state.message} />
          <div className="signin-links">
            <LinkButton onClick={() => flow.goTo("email")}>Вернуться ко входу</LinkButton>
          </div>
        </>
      );
    case "role":
      return (
        <>
          <div className="signin-roles" role="radiogroup" aria-label="Роль">
            <button
              type="button"
              role="radio"
              aria-checked={state.role === "person"}
              onClick={() => flow.chooseRole("person")}
            >
              <strong>Сотрудник организации</strong>
              <span>Доступ к компании, которая уже в Orvex</span>
            </button>
            {state.methods.companyCreation ? (
              <button
                type="button"
                role="radio"
                aria-checked={state.role === "company"}
                onClick={() => flow.chooseRole("company")}
              >
                <strong>Подключить компанию</strong>
              </button>
            ) : null}
          </div>
          <p className="signin-note">
            Управляющие компании и ТСЖ подключаются по приглашению обслуживающей организации.
          </p>
          <Message text={state.message} />
          <button type="button" onClick={() => flow.continueRegistration()}>
            Продолжить регистрацию
          </button>
          <SignupFooter flow={flow} signup />
        </>
      );
    case "signupEmail": {
      const meter = passwordMeter(state.password);
      return (
        <>
          <Form onSubmit={() => void flow.submitSignupEmail()}>
            <NameField value={state.name} onChange={(name) => flow.update({ name })} />
            <EmailField value={state.email} onChange={(email) => flow.update({ email })} />
            <PasswordField
              autoComplete="new-password"
              value={state.password}
              onChange={(password) => flow.update({ password })}
            />
            <ul className="signin-rules">
              <li>Не менее 6 символов. Можно только цифры</li>
              <li>Не более 72 байт в UTF-8</li>
            </ul>
            <p className="signin-meter" data-level={meter.level}>
              {meter.label}
            </p>
            <Submit message={state.message} busy={busy}>
              Получить код
            </Submit>
          </Form>
          <div className="signin-links">
            <LinkButton onClick={() => flow.goTo("role")}>Изменить роль</LinkButton>
          </div>
          <SignupFooter flow={flow} signup />
        </>
      );
    }
    case "register":
      return (
        <>
          <Form onSubmit={() => void flow.submitRegister()}>
            <NameField
              label="Ваше имя и фамилия"
              name="full_name"
              value={state.name}
              onChange={(name) => flow.update({ name })}
            />
            <Field
              label="ИНН организации или ИП"
              name="inn"
              inputMode="numeric"
              maxLength={12}
              value={state.inn}
              onChange={(inn) => flow.update({ inn })}
            />
            <LinkButton onClick={() => void flow.fillByInn()} disabled={busy}>
              Заполнить по ИНН
            </LinkButton>
            {state.requisitesNote ? <p className="signin-note">{state.requisitesNote}</p> : null}
            <Field
              label="Название компании"
              name="company_name"
              value={state.companyName}
              onChange={(companyName) => flow.update({ companyName })}
            />
            <Field
              label="Руководитель"
              name="head_full_name"
              value={state.headName}
              onChange={(headName) => flow.update({ headName })}
            />
            <Submit message={state.message} busy={busy}>
              Подключить компанию
            </Submit>
          </Form>
          <SignupFooter flow={flow} signup />
        </>
      );
    case "provider":
      return (
        <div className="signin-links">
          {state.provider === "max" && state.messenger && !state.messengerExpired ? (
            <div className="signin-messenger">
              <img src={state.messenger.qr} width={224} height={224} alt="QR-код для входа через MAX" />
              <a href={state.messenger.deepLink} target="_blank" rel="noopener noreferrer">
                Открыть MAX
              </a>
              <p className="signin-note">Ожидание подтверждения в MAX…</p>
            </div>
          ) : null}
          <Message text={state.message} />
          {state.provider === "passkey" && !busy ? (
            <button type="button" className="signin-button" onClick={() => void flow.signInWithPasskey()}>
              Ключ доступа
            </button>
          ) : null}
          <LinkButton onClick={() => flow.goTo("email")}>Вернуться ко входу</LinkButton>
        </div>
      );
  }
}

export function LoginScreen(props: { flow?: LoginFlow }) {
  const [flow] = useState(() => props.flow ?? new LoginFlow());
  const state = useStore(flow.store, (s) => s);
  useEffect(() => {
    void flow.loadMethods();
    void flow.resumeProvider();
    return () => flow.dispose();
  }, [flow]);
  const { title, line } = heading(state);
  return (
    <SignInFrame title={title} line={line} aside={<QrPanel flow={flow} state={state} />}>
      <StepBody flow={flow} state={state} />
    </SignInFrame>
  );
}
