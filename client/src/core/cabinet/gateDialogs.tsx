// The dialogs of the cabinet's gates (gates.tsx decides when they show): consent to the processing
// of personal data, and the offer of new legal documents. A chunk of their own.
import { useState } from "react";
import { failureText } from "../api/errors";
import { Alert, Button, Modal } from "../ui";
import { useCabinetServices } from "./services";

export function ConsentDialog(props: { onAccepted: () => void }) {
  const { accounts, api } = useCabinetServices();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const accept = async () => {
    setBusy(true);
    setError(null);
    try {
      await api.post("/company/accept-pdn", {});
      props.onAccepted();
    } catch (e) {
      setError(failureText(e, "Не удалось сохранить согласие."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal
      open
      title="Согласие на обработку данных"
      closable={false}
      maskClosable={false}
      keyboard={false}
      footer={[
        <Button key="out" onClick={() => void accounts.logout()}>
          Выйти
        </Button>,
        <Button key="ok" type="primary" loading={busy} onClick={() => void accept()}>
          Принять и продолжить
        </Button>,
      ]}
    >
      <p>
        Для работы в кабинете необходимо согласие на обработку персональных данных в соответствии с 152-ФЗ. Продолжая,
        вы подтверждаете согласие.
      </p>
      <p>
        <a href="/legal/privacy/" target="_blank" rel="noopener noreferrer">
          Политика обработки данных
        </a>
      </p>
      {error ? <Alert type="error" message={error} showIcon /> : null}
    </Modal>
  );
}

/** The offer of new legal documents; gates.tsx keeps when it shows and the "later" mark. */
export function LegalDocumentsModal(props: { onLater: () => void; onView: () => void }) {
  return (
    <Modal
      open
      title="Документы компании"
      onCancel={props.onLater}
      footer={[
        <Button key="later" onClick={props.onLater}>
          Позже
        </Button>,
        <Button key="view" type="primary" onClick={props.onView}>
          Посмотреть документы
        </Button>,
      ]}
    >
      <p>
        Доступны новые редакции оферты и Поручения. Их может принять представитель компании. К документам можно
        вернуться позже в настройках компании.
      </p>
    </Modal>
  );
}
