// The plan's three actions on work: moving a visit to another day, handing a visit to another
// engineer, and moving or skipping one lift's work of a month.
import { useState } from "react";
import { Button, Input, Modal, Select, useNotices } from "../../../core/ui";
import type { MaintenanceApi } from "../api";
import {
  INFO_TOAST_MS,
  SHIFT_REASONS,
  dayLabel,
  liftCount,
  maintenanceErrorMessage,
  monthTitle,
  moveDecision,
  moveFailureText,
  moveRange,
  plural,
  type Engineer,
  type VisitRow,
  type WorkcalDay,
} from "../model";

function useToast() {
  const notices = useNotices();
  return (text: string) => void notices.message.info({ content: text, duration: INFO_TOAST_MS / 1000 });
}

export interface MoveVisitDialogProps {
  row: VisitRow;
  today: string;
  api: Pick<MaintenanceApi, "shift" | "workcal">;
  onClose: () => void;
  /** After a move (or a move that moved nothing): the screen reloads. */
  onMoved: () => void;
}

/** "Перенести выезд": every open work of the visit to one new day of its month. */
export function MoveVisitDialog(props: MoveVisitDialogProps) {
  const { row } = props;
  const toast = useToast();
  const period = row.visit.works[0]?.period ?? row.date.slice(0, 7);
  const range = moveRange(period, props.today);
  const [date, setDate] = useState(row.date);
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const open = row.lifts.filter((l) => !l.done);
  const periods = [...new Set(open.flatMap((l) => l.works.filter((w) => !w.done).map((w) => w.period)))];

  const submit = async () => {
    setError(null);
    let calendar: WorkcalDay[] | null = null;
    if (!asking) {
      const refusal = moveDecision(date, range, [], true);
      if (refusal.kind === "refuse") return setError(refusal.text);
      try {
        calendar = await props.api.workcal(date, date);
      } catch {
        calendar = null; // a failed calendar changes nothing
      }
    }
    const decision = moveDecision(date, range, calendar, asking);
    if (decision.kind === "refuse") return setError(decision.text);
    if (decision.kind === "ask") return setAsking(true);
    setBusy(true);
    try {
      let moved = 0;
      for (const p of periods) {
        const assetIds = open.filter((l) => l.works.some((w) => !w.done && w.period === p)).map((l) => l.assetId);
        const results = await props.api.shift({ period: p, scope: { assetIds }, shiftedTo: date });
        moved += results.filter((r) => !r.reason).length;
      }
      toast(
        moved > 0
          ? `${plural(moved, ["Перенесен", "Перенесены", "Перенесены"])} ${liftCount(moved)} на ${dayLabel(date)}`
          : "Выезд не перенесен: работы отсутствуют или уже выполнены",
      );
      props.onMoved();
      props.onClose();
    } catch (e) {
      setError(moveFailureText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open
      title={asking ? "Перенести на выходной?" : "Перенести выезд"}
      onCancel={props.onClose}
      footer={[
        <Button key="cancel" onClick={props.onClose}>
          Отмена
        </Button>,
        <Button key="ok" type="primary" loading={busy} onClick={() => void submit()}>
          {asking ? "Перенести" : `Перенести на ${dayLabel(date)}`}
        </Button>,
      ]}
    >
      {asking ? (
        <p>
          {dayLabel(date)} — нерабочий день по производственному календарю. Правило дня обходит выходные, ручной перенос
          — нет.
        </p>
      ) : (
        <>
          <p>
            {row.title}. {liftCount(open.length)} с незакрытыми работами. Периоды работ:{" "}
            {periods.map(monthTitle).join(", ")}. Перенос только вперед, не раньше сегодня.
          </p>
          <label className="mt-field">
            <span>Новый день</span>
            <Input
              type="date"
              aria-label="Новый день"
              value={date}
              min={range.min}
              max={range.max}
              onChange={(e) => {
                setDate(e.target.value);
                setError(null);
              }}
            />
          </label>
        </>
      )}
      {error && (
        <p className="mt-dialog-error" role="alert">
          {error}
        </p>
      )}
    </Modal>
  );
}

export interface HandOverDialogProps {
  row: VisitRow;
  /** The board's engineers; the visit's own is left out. */
  engineers: readonly Engineer[];
  /** The shown month, when the visit has no work to take the period from. */
  period: string;
  api: Pick<MaintenanceApi, "assign">;
  onClose: () => void;
  onDone: () => void;
}

/** "Передать механику": the visit's lifts for the month to another engineer; the day stays. */
export function HandOverDialog(props: HandOverDialogProps) {
  const { row } = props;
  const toast = useToast();
  const [mechanicId, setMechanicId] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const period = row.visit.works[0]?.period ?? props.period;
  const choices = props.engineers.filter((e) => e.id !== row.mechanicId);
  const submit = async () => {
    const engineer = choices.find((e) => e.id === mechanicId);
    if (!engineer) return setError("Выберите механика");
    setBusy(true);
    setError(null);
    try {
      await props.api.assign({
        objectId: row.objectId,
        mechanicId: engineer.id,
        period,
        assetIds: row.lifts.map((l) => l.assetId),
      });
      toast(`Выезд передан: ${engineer.name || "Без имени"}`);
      props.onDone();
      props.onClose();
    } catch {
      setError("Не удалось передать выезд.");
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal
      open
      title="Передать механику"
      onCancel={props.onClose}
      footer={[
        <Button key="cancel" onClick={props.onClose}>
          Отмена
        </Button>,
        <Button key="ok" type="primary" loading={busy} disabled={!mechanicId} onClick={() => void submit()}>
          Передать
        </Button>,
      ]}
    >
      <p>
        {row.title}. {liftCount(row.lifts.length)}. Период: {monthTitle(period)}. День выезда: {dayLabel(row.date)}.
        День останется прежним.
      </p>
      <Select
        aria-label="Механик"
        placeholder="Выберите механика"
        style={{ width: "100%" }}
        value={mechanicId ?? undefined}
        onChange={(v: string) => setMechanicId(v)}
        options={choices.map((e) => ({ value: e.id, label: e.name || "Без имени" }))}
      />
      {error && (
        <p className="mt-dialog-error" role="alert">
          {error}
        </p>
      )}
    </Modal>
  );
}

export interface ShiftWork {
  assetId: string;
  period: string;
  /** The planned day. */
  date: string;
  liftName?: string;
  workLabel?: string;
}

export interface ShiftWorkDialogProps {
  work: ShiftWork;
  /** Offered only to users with `maintenance.assign`. */
  engineers: readonly Engineer[] | null;
  api: Pick<MaintenanceApi, "shift" | "assign">;
  onClose: () => void;
  onDone: () => void;
}

/** "Перенести или пропустить": one lift's work of the month to another day, or skipped. */
export function ShiftWorkDialog(props: ShiftWorkDialogProps) {
  const { work } = props;
  const toast = useToast();
  const [date, setDate] = useState(work.date);
  const [reason, setReason] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const title = work.liftName && work.workLabel ? `${work.liftName} · ${work.workLabel}` : "Перенос";

  const send = async (drop: boolean) => {
    if (!reason) return setError("Выберите причину");
    if (!drop && (!date || date === work.date)) return setError("Выберите другую дату");
    setBusy(true);
    setError(null);
    try {
      await props.api.shift({
        period: work.period,
        assetId: work.assetId,
        reason,
        ...(drop ? { drop: true } : { shiftedTo: date }),
      });
      toast(drop ? "Месяц пропущен" : "Работа перенесена");
      props.onDone();
      props.onClose();
    } catch (e) {
      setError(maintenanceErrorMessage(e, "Не удалось сохранить"));
    } finally {
      setBusy(false);
    }
  };
  const assign = async (mechanicId: string) => {
    const engineer = props.engineers?.find((e) => e.id === mechanicId);
    setBusy(true);
    setError(null);
    try {
      await props.api.assign({ mechanicId, period: work.period, assetIds: [work.assetId] });
      toast(engineer?.name ? `Механик назначен: ${engineer.name}` : "Механик назначен");
      props.onDone();
      props.onClose();
    } catch (e) {
      setError(maintenanceErrorMessage(e, "Не удалось назначить механика"));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal
      open
      title={title}
      onCancel={props.onClose}
      footer={[
        <Button key="skip" danger loading={busy} onClick={() => void send(true)}>
          Пропустить месяц
        </Button>,
        <Button key="move" type="primary" loading={busy} onClick={() => void send(false)}>
          Перенести
        </Button>,
      ]}
    >
      <label className="mt-field">
        <span>Новая дата</span>
        <Input type="date" aria-label="Новая дата" value={date} onChange={(e) => setDate(e.target.value)} />
      </label>
      <label className="mt-field">
        <span>Причина</span>
        <Select
          aria-label="Причина"
          placeholder="Выберите причину"
          style={{ width: "100%" }}
          value={reason ?? undefined}
          onChange={(v: string) => {
            setReason(v);
            setError(null);
          }}
          options={SHIFT_REASONS.map((r) => ({ value: r, label: r }))}
        />
      </label>
      {props.engineers && (
        <label className="mt-field">
          <span>Механик</span>
          <Select
            aria-label="Механик"
            placeholder="Назначить на месяц"
            style={{ width: "100%" }}
            disabled={busy}
            onChange={(v: string) => void assign(v)}
            options={props.engineers.map((e) => ({ value: e.id, label: e.name || "Без имени" }))}
          />
        </label>
      )}
      {error && (
        <p className="mt-dialog-error" role="alert">
          {error}
        </p>
      )}
    </Modal>
  );
}
