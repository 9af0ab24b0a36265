// The object choice before a proposed ticket without an object is accepted (ProposedReview.tsx
// keeps the choice). A chunk of its own, fetched when the dialog first opens.
import { Alert, Button, Modal, Select } from "../../../core/ui";
import { OBJECTS_FAILED, type useProposedReview } from "./ProposedReview";

export function AcceptDialog({ review }: { review: ReturnType<typeof useProposedReview> }) {
  const { choice, setChoice } = review;
  if (!choice) return null;
  const chosen = choice.objects?.find((o) => o.id === choice.objectId);
  const ambiguous = !!chosen && (chosen.buildingsCount > 1 || chosen.entrancesCount > 1);
  return (
    <Modal
      open
      title="Выберите объект"
      okText="Принять"
      cancelText="Отмена"
      onCancel={() => setChoice(null)}
      onOk={() => void review.confirmObject()}
      okButtonProps={{ disabled: !chosen || choice.saving }}
    >
      <p>Заявка №{choice.ticket.shortId} создана без объекта. Укажите объект перед принятием.</p>
      {choice.loadFailed ? (
        <Alert
          type="error"
          title={OBJECTS_FAILED}
          action={<Button onClick={() => review.retryObjects(choice.ticket)}>Повторить загрузку объектов</Button>}
        />
      ) : (
        <Select
          showSearch
          style={{ width: "100%" }}
          aria-label="Объект"
          placeholder={choice.objects ? "Объект" : "Загрузка…"}
          loading={!choice.objects}
          value={choice.objectId ?? undefined}
          optionFilterProp="label"
          onChange={(objectId: string) => setChoice({ ...choice, objectId })}
          options={(choice.objects ?? []).map((o) => ({ value: o.id, label: o.title }))}
        />
      )}
      {ambiguous ? (
        <Alert
          type="warning"
          title="Уточните корпус и подъезд"
          description="У объекта несколько корпусов или подъездов."
        />
      ) : null}
      {choice.error ? <Alert type="error" title={choice.error} /> : null}
    </Modal>
  );
}
