// "Выдать ключи" / "Изменить выдачу": the place (object, machine room, key set), the holder (an
// employee or another person) and the note; three lookups with their own retries.
import { useEffect, useMemo, useState } from "react";
import { failureText } from "../../../core/api";
import { Alert, Button, Input, Modal, Radio, Select } from "../../../core/ui";
import { keysApi } from "./api";
import { checkDraft, freeSets, initialDraft, issueBody, roomChoices, type IssueDraft } from "./dialogModel";
import { useLookup } from "./lookup";
import type { KeyIssue } from "./model";

export const SAVE_FAILED = "Не удалось сохранить выдачу. Повторите.";

export interface IssueDialogProps {
  open: boolean;
  record: KeyIssue | null;
  presetObjectId: string | null;
  objects: readonly { id: string; title: string }[];
  onClose: () => void;
  onSaved: () => void;
}

export function IssueDialog(props: IssueDialogProps) {
  return props.open ? <IssueDialogBody {...props} /> : null;
}

function LookupFailure(props: { text: string; onRetry: () => void }) {
  return (
    <Alert
      type="warning"
      showIcon
      title={props.text}
      action={
        <Button size="small" onClick={props.onRetry}>
          Повторить
        </Button>
      }
    />
  );
}

function IssueDialogBody(props: IssueDialogProps) {
  const { record } = props;
  const editing = record !== null;
  const [draft, setDraft] = useState<IssueDraft>(() => initialDraft(record, props.presetObjectId));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const set = (change: Partial<IssueDraft>) => {
    setError("");
    setDraft((d) => ({ ...d, ...change }));
  };

  const rooms = useLookup(draft.objectId, (id, signal) => keysApi.rooms(id, signal));
  const sets = useLookup(draft.machineRoomId, async (id, signal) => (await keysApi.room(id, signal)).keySets ?? []);
  const employeesWanted = !editing && draft.holderMode === "employee";
  const employees = useLookup(employeesWanted ? "employees" : null, (_k, signal) => keysApi.employees(signal));

  const freeText = !editing && rooms.status === "ready" && rooms.data.length === 0;
  const recordWithoutRoom = editing && !record.machineRoomId;
  const roomOptions = useMemo(
    () => (rooms.status === "ready" ? roomChoices(rooms.data, record) : roomChoices([], record)),
    [rooms.status, rooms.data, record],
  );
  const setOptions = useMemo(
    () => (sets.status === "ready" ? freeSets(sets.data, record) : freeSets([], record)),
    [sets.status, sets.data, record],
  );
  const employeeName =
    employees.status === "ready" ? (employees.data.find((e) => e.id === draft.holderUserId)?.name ?? null) : null;
  const checkContext = {
    editing,
    rooms: rooms.status === "ready" ? rooms.data : [],
    sets: setOptions,
    employeeName,
  };

  // A lookup in use that loads or failed blocks saving.
  const busy = [
    draft.objectId ? rooms.status : "ready",
    draft.machineRoomId && !freeText ? sets.status : "ready",
    employeesWanted ? employees.status : "ready",
  ].some((s) => s === "loading" || s === "failed");

  useEffect(() => {
    // A free-text room has no set.
    if (freeText && (draft.machineRoomId || draft.keySetId))
      setDraft((d) => ({ ...d, machineRoomId: null, keySetId: null }));
  }, [freeText, draft.machineRoomId, draft.keySetId]);

  const roomPlaceholder = !draft.objectId
    ? "Сначала выберите объект"
    : rooms.status === "failed"
      ? "Не загружено"
      : rooms.status === "loading"
        ? "Загрузка помещений…"
        : roomOptions.length > 0
          ? "Выберите помещение"
          : "Помещения не заведены";
  const setPlaceholder =
    freeText || (recordWithoutRoom && !draft.machineRoomId)
      ? "Без комплекта"
      : !draft.machineRoomId
        ? "Сначала выберите помещение"
        : sets.status === "failed"
          ? "Не загружено"
          : sets.status === "loading"
            ? "Загрузка комплектов…"
            : setOptions.length > 0
              ? "Выберите комплект"
              : "Свободных комплектов нет";
  const employeePlaceholder =
    employees.status === "loading"
      ? "Загрузка сотрудников…"
      : employees.status === "failed"
        ? "Не загружено"
        : employees.status === "ready" && employees.data.length > 0
          ? "Выберите сотрудника"
          : "Сотрудников нет";

  const save = async () => {
    const problem = checkDraft(draft, checkContext);
    if (problem) {
      setError(problem);
      return;
    }
    setSaving(true);
    setError("");
    try {
      const body = issueBody(draft, { editing, employeeName }, record);
      if (record) await keysApi.update(record.id, body);
      else await keysApi.create(body);
      props.onSaved();
    } catch (e) {
      setError(failureText(e, SAVE_FAILED));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal
      open
      width={760}
      title={editing ? "Изменить выдачу" : "Выдать ключи"}
      closable={!saving}
      maskClosable={!saving}
      keyboard={!saving}
      onCancel={() => {
        if (!saving) props.onClose();
      }}
      footer={[
        <Button key="cancel" disabled={saving} onClick={props.onClose}>
          Отмена
        </Button>,
        <Button key="save" type="primary" loading={saving} disabled={busy} onClick={() => void save()}>
          {editing ? "Сохранить" : "Выдать"}
        </Button>,
      ]}
    >
      <div className="keys-form">
        <section aria-label="Место">
          <h3>Место</h3>
          <label className="keys-field">
            <span>Объект</span>
            <Select
              aria-label="Объект"
              disabled={editing}
              showSearch={{ optionFilterProp: "label" }}
              placeholder="Выберите объект"
              value={draft.objectId ?? undefined}
              options={props.objects.map((o) => ({ value: o.id, label: o.title }))}
              onChange={(v: string) => set({ objectId: v, machineRoomId: null, keySetId: null, room: "" })}
            />
          </label>
          {freeText ? (
            <label className="keys-field">
              <span>Машинное помещение</span>
              <Input
                aria-label="Машинное помещение"
                placeholder="Укажите помещение"
                value={draft.room}
                onChange={(e) => set({ room: e.target.value })}
              />
            </label>
          ) : (
            <label className="keys-field">
              <span>Машинное помещение</span>
              <Select
                aria-label="Машинное помещение"
                placeholder={roomPlaceholder}
                allowClear={recordWithoutRoom}
                disabled={!draft.objectId || rooms.status !== "ready"}
                value={draft.machineRoomId ?? undefined}
                options={roomOptions}
                onChange={(v: string | undefined) => set({ machineRoomId: v ?? null, keySetId: null })}
              />
            </label>
          )}
          {draft.objectId && rooms.status === "failed" ? (
            <LookupFailure text="Не удалось загрузить помещения." onRetry={rooms.retry} />
          ) : null}
          <label className="keys-field">
            <span>Комплект ключей</span>
            <Select
              aria-label="Комплект ключей"
              placeholder={setPlaceholder}
              disabled={freeText || !draft.machineRoomId || sets.status !== "ready"}
              value={draft.keySetId ?? undefined}
              options={setOptions}
              onChange={(v: string) => set({ keySetId: v })}
            />
          </label>
          {draft.machineRoomId && !freeText && sets.status === "failed" ? (
            <LookupFailure text="Не удалось загрузить комплекты." onRetry={sets.retry} />
          ) : null}
          {recordWithoutRoom ? (
            <label className="keys-field">
              <span>Помещение из записи</span>
              <Input
                aria-label="Помещение из записи"
                value={draft.room}
                onChange={(e) => set({ room: e.target.value })}
              />
            </label>
          ) : null}
        </section>
        <section aria-label="Получатель">
          <h3>Получатель</h3>
          {!editing ? (
            <Radio.Group
              aria-label="Получатель"
              optionType="button"
              value={draft.holderMode}
              options={[
                { value: "employee", label: "Сотрудник" },
                { value: "other", label: "Другой получатель" },
              ]}
              onChange={(e) => set({ holderMode: e.target.value as IssueDraft["holderMode"] })}
            />
          ) : null}
          {employeesWanted ? (
            <>
              <label className="keys-field">
                <span>Сотрудник</span>
                <Select
                  aria-label="Сотрудник"
                  showSearch={{ optionFilterProp: "label" }}
                  placeholder={employeePlaceholder}
                  disabled={employees.status !== "ready"}
                  value={draft.holderUserId ?? undefined}
                  options={
                    employees.status === "ready" ? employees.data.map((e) => ({ value: e.id, label: e.name })) : []
                  }
                  onChange={(v: string) => set({ holderUserId: v })}
                />
              </label>
              {employees.status === "failed" ? (
                <LookupFailure
                  text="Не удалось загрузить сотрудников. Получателя можно указать вручную."
                  onRetry={employees.retry}
                />
              ) : null}
            </>
          ) : (
            <label className="keys-field">
              <span>Ф.И.О. получателя</span>
              <Input
                aria-label="Ф.И.О. получателя"
                disabled={editing && Boolean(record.holderUserId)}
                value={draft.holderName}
                onChange={(e) => set({ holderName: e.target.value })}
              />
            </label>
          )}
          <label className="keys-field">
            <span>Организация</span>
            <Input
              aria-label="Организация"
              value={draft.holderOrg}
              onChange={(e) => set({ holderOrg: e.target.value })}
            />
          </label>
          <label className="keys-field">
            <span>Должность</span>
            <Input
              aria-label="Должность"
              value={draft.holderPosition}
              onChange={(e) => set({ holderPosition: e.target.value })}
            />
          </label>
          <label className="keys-field">
            <span>Отметка</span>
            <Input.TextArea
              aria-label="Отметка"
              autoSize={{ minRows: 2 }}
              value={draft.note}
              onChange={(e) => set({ note: e.target.value })}
            />
          </label>
          <p className="keys-hint">Персональные данные посторонних людей указывайте только в полях получателя.</p>
        </section>
        {error ? <Alert type="error" showIcon role="alert" title={error} /> : null}
      </div>
    </Modal>
  );
}
