// "Редактировать заявку": a manager's edit of the ticket's object, lift, type, description,
// status, engineer and incident times, and its deletion.
import { useEffect, useState } from "react";
import { failureText } from "../../../core/api";
import { objectsApi, type Lift, type ServiceObject } from "../../objects";
import { Alert, Button, Input, Modal, Select } from "../../../core/ui";
import { TICKET_TEXT_MAX, textLength, type Ticket } from "../model";
import { TextCounter } from "../TextCounter";
import {
  CREATABLE_TYPES,
  STATUS_LABELS,
  STATUS_ORDER,
  incidentKind,
  lifecycleApi,
  ticketTypeLabel,
  type Employee,
} from "../lifecycle";

export const EDIT_FAILED = "Не удалось сохранить изменения.";
export const DELETE_FAILED = "Не удалось удалить заявку.";

/** "YYYY-MM-DDTHH:MM" in the browser's zone, for a date and time input. */
export function toLocalInput(iso: string | null | undefined): string {
  if (!iso) return "";
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return "";
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
}
/** A local date with an optional time ("00:00" when none) as an ISO timestamp, or null. */
export function fromLocalInput(date: string, time: string): string | null {
  if (!date) return null;
  const d = new Date(`${date}T${time || "00:00"}`);
  return Number.isNaN(d.getTime()) ? null : d.toISOString();
}

export interface EditDialogProps {
  ticket: Ticket;
  open: boolean;
  perms: readonly string[];
  performerRoles: readonly string[] | null;
  onClose: () => void;
  onSave: (fields: Record<string, unknown>) => Promise<void>;
  onDelete: () => Promise<void>;
}

export function EditDialog({ ticket, open, perms, performerRoles, onClose, onSave, onDelete }: EditDialogProps) {
  const assign = perms.includes("tickets.assign");
  const manager = perms.includes("tickets.update.any");
  const [objects, setObjects] = useState<ServiceObject[]>([]);
  const [lifts, setLifts] = useState<Lift[]>([]);
  const [employees, setEmployees] = useState<Employee[]>([]);
  const [objectId, setObjectId] = useState(ticket.objectId);
  const [liftId, setLiftId] = useState<string | null>(ticket.liftId);
  const [type, setType] = useState(ticket.ticketType || "stuck");
  const [description, setDescription] = useState(ticket.description);
  const [status, setStatus] = useState(ticket.status);
  const [engineer, setEngineer] = useState(ticket.assignedMechanicId ?? "");
  const [start, setStart] = useState(toLocalInput(ticket.eventTime));
  const [end, setEnd] = useState(toLocalInput(ticket.resolutionTime));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [confirmDelete, setConfirmDelete] = useState(false);

  useEffect(() => {
    if (!open) return;
    let live = true;
    objectsApi.list().then(
      (list) => live && setObjects(list),
      () => undefined,
    );
    if (assign)
      lifecycleApi.employees().then(
        (list) => live && setEmployees(list),
        () => undefined,
      );
    return () => {
      live = false;
    };
  }, [open, assign]);

  useEffect(() => {
    if (!open || !objectId) return;
    let live = true;
    objectsApi.lifts(objectId).then(
      (list) => live && setLifts(list),
      () => live && setLifts([]),
    );
    return () => {
      live = false;
    };
  }, [open, objectId]);

  const roles = performerRoles && performerRoles.length ? performerRoles : ["mechanic"];
  const performers = employees.filter((e) => !e.deactivated && e.roles.some((r) => roles.includes(r)));
  const engineerOptions = performers.map((e) => ({ value: e.id, label: e.fullName }));
  if (ticket.assignedMechanicId && !engineerOptions.some((o) => o.value === ticket.assignedMechanicId))
    engineerOptions.push({
      value: ticket.assignedMechanicId,
      label: ticket.assignedMechanicName || "Назначенный механик",
    });
  const types = [...CREATABLE_TYPES];
  if (ticket.ticketType && !types.includes(ticket.ticketType)) types.push(ticket.ticketType);
  const kind = incidentKind(type);

  const save = async () => {
    setBusy(true);
    setError("");
    const object = objects.find((o) => o.id === objectId);
    const lift = lifts.find((l) => l.id === liftId);
    const split = (v: string) => (v ? v.split("T") : ["", ""]);
    const fields: Record<string, unknown> = {
      objectId,
      objectName: object?.title ?? (objectId === ticket.objectId ? ticket.objectName : "") ?? "",
      liftId: liftId || null,
      liftName: lift ? lift.location || lift.modelName || null : liftId === ticket.liftId ? ticket.liftName : null,
      description: description.trim(),
      ticketType: type,
      eventTime: kind ? fromLocalInput(split(start)[0], split(start)[1]) : ticket.eventTime,
      resolutionTime: kind ? fromLocalInput(split(end)[0], split(end)[1]) : ticket.resolutionTime,
    };
    if (assign) {
      fields.assignedMechanicId = engineer;
      fields.assignedMechanicName =
        engineer === (ticket.assignedMechanicId ?? "")
          ? ticket.assignedMechanicName
          : (employees.find((e) => e.id === engineer)?.fullName ?? null);
    }
    if (manager && status !== ticket.status) fields.status = status;
    try {
      await onSave(fields);
      onClose();
    } catch (e) {
      setError(failureText(e, EDIT_FAILED));
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    setBusy(true);
    try {
      await onDelete();
    } catch (e) {
      setError(failureText(e, DELETE_FAILED));
      setConfirmDelete(false);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open={open}
      title="Редактировать заявку"
      okText="Сохранить"
      cancelText="Отмена"
      okButtonProps={{ disabled: !description.trim() || textLength(description) > TICKET_TEXT_MAX, loading: busy }}
      onOk={save}
      onCancel={onClose}
      destroyOnHidden
    >
      <label className="ticket-field">
        Объект
        <Select
          aria-label="Объект"
          showSearch
          optionFilterProp="label"
          value={objectId}
          options={
            objects.length
              ? objects.map((o) => ({ value: o.id, label: o.title }))
              : [{ value: ticket.objectId, label: ticket.objectName }]
          }
          onChange={(v: string) => {
            setObjectId(v);
            setLiftId(null);
          }}
        />
      </label>
      <label className="ticket-field">
        Лифт
        <Select
          aria-label="Лифт"
          allowClear
          value={liftId ?? undefined}
          options={lifts.map((l) => ({ value: l.id, label: l.location || l.modelName || l.id }))}
          onChange={(v?: string) => setLiftId(v ?? null)}
        />
      </label>
      <label className="ticket-field">
        Тип
        <Select
          aria-label="Тип"
          value={type}
          options={types.map((t) => ({ value: t, label: ticketTypeLabel(t) }))}
          onChange={setType}
        />
      </label>
      <label className="ticket-field">
        Описание
        <Input.TextArea aria-label="Описание" value={description} onChange={(e) => setDescription(e.target.value)} />
        <TextCounter text={description} />
      </label>
      {kind ? (
        <>
          <label className="ticket-field">
            {kind === "stuck" ? "Время застревания" : "Время остановки"}
            <input type="datetime-local" value={start} onChange={(e) => setStart(e.target.value)} />
          </label>
          <label className="ticket-field">
            {kind === "stuck" ? "Время освобождения" : "Время запуска"}
            <input type="datetime-local" value={end} onChange={(e) => setEnd(e.target.value)} />
          </label>
        </>
      ) : null}
      {assign ? (
        <label className="ticket-field">
          Механик
          <Select
            aria-label="Механик"
            allowClear
            showSearch={engineerOptions.length > 6}
            optionFilterProp="label"
            value={engineer || undefined}
            options={engineerOptions}
            onChange={(v?: string) => setEngineer(v ?? "")}
          />
        </label>
      ) : null}
      {manager ? (
        <details className="ticket-field">
          <summary>Дополнительно</summary>
          <Select
            aria-label="Статус"
            value={status}
            options={STATUS_ORDER.map((s) => ({ value: s, label: STATUS_LABELS[s] }))}
            onChange={setStatus}
          />
        </details>
      ) : null}
      {perms.includes("tickets.delete") ? (
        confirmDelete ? (
          <div className="ticket-delete">
            <span>Удалить заявку?</span>{" "}
            <Button danger onClick={remove} loading={busy}>
              Удалить
            </Button>{" "}
            <Button onClick={() => setConfirmDelete(false)}>Отмена</Button>
          </div>
        ) : (
          <Button danger onClick={() => setConfirmDelete(true)}>
            Удалить заявку
          </Button>
        )
      ) : null}
      {error ? <Alert type="error" title={error} /> : null}
    </Modal>
  );
}
