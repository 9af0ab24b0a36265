// The issued password to replace before the cabinet opens (a chunk of its own: it is the only
// screen of the shell that needs the kit's form).
import { useState, type FormEvent } from "react";
import { NetError, failureText } from "../api/errors";
import { Alert, Button, Form, Input } from "../ui";
import { useAccountSnapshot, useCabinetServices } from "./services";

function PasswordItem(props: {
  label: string;
  id: string;
  value: string;
  onChange: (value: string) => void;
  current?: boolean;
}) {
  return (
    <Form.Item label={props.label} htmlFor={props.id}>
      <Input.Password
        id={props.id}
        value={props.value}
        onChange={(e) => props.onChange(e.target.value)}
        autoComplete={props.current ? "current-password" : "new-password"}
      />
    </Form.Item>
  );
}

export function PasswordReplaceScreen() {
  const { accounts, api } = useCabinetServices();
  const snap = useAccountSnapshot();
  const [issued, setIssued] = useState("");
  const [next, setNext] = useState("");
  const [repeat, setRepeat] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (busy) return;
    if (next.length < 6) return setError("Новый пароль должен содержать не менее 6 символов.");
    if (next !== repeat) return setError("Пароли не совпадают.");
    if (next === issued) return setError("Новый пароль должен отличаться от выданного.");
    setError(null);
    setBusy(true);
    try {
      await api.post("/users/me/change-password", { oldPassword: issued, newPassword: next });
      if (snap.user) accounts.setUser({ ...snap.user, passwordChangeRequired: false });
    } catch (e) {
      if (e instanceof NetError && e.code === "invalid_current_password") setError("Выданный пароль введен неверно.");
      else setError(failureText(e, "Не удалось сохранить пароль."));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="cabinet-gate">
      <form className="cabinet-gate__card" onSubmit={(e) => void submit(e)} noValidate>
        <h1>Создайте свой пароль</h1>
        <p>Пароль для входа выдал администратор. Создайте свой — выданный перестанет работать.</p>
        <Form layout="vertical" component={false}>
          <PasswordItem label="Выданный пароль" id="issued-password" value={issued} onChange={setIssued} current />
          <PasswordItem label="Новый пароль" id="new-password" value={next} onChange={setNext} />
          <PasswordItem label="Повтор пароля" id="repeat-password" value={repeat} onChange={setRepeat} />
        </Form>
        {error ? <Alert type="error" message={error} showIcon role="alert" /> : null}
        <div className="cabinet-gate__actions">
          <Button onClick={() => void accounts.logout()}>Выйти</Button>
          <Button type="primary" htmlType="submit" loading={busy}>
            Сохранить
          </Button>
        </div>
      </form>
    </div>
  );
}
