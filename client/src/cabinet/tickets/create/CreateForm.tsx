// The create form, shared by the page "/cabinet/tickets/create/" and the dialog over any screen.
// A new ticket goes to the outbox (so creation works offline); a refused one is corrected there.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { failureText } from "../../../core/api";
import { AccountStore } from "../../../core/accounts";
import { capabilities, drawingPerms } from "../../../core/cabinet";
import { Alert, Button, Input, Radio, Select, type InputRef } from "../../../core/ui";
import { displayNumber, objectsModule, type Lift, type ServiceObject } from "../../objects";
import { CREATABLE_TYPES, isIncidentType, ticketTypeLabel, type Employee } from "../lifecycle";
import type { TicketDraft } from "../model";
import { ticketEmployees, ticketsModule } from "../module";
import { TextCounter } from "../TextCounter";
import {
  EMPTY_EVENT_TIME,
  EVENT_TIME_INVALID,
  eventTimeFromIso,
  isEventTimeValid,
  maskEventTime,
  minutesAgo,
} from "./eventTime";
import {
  FORM_LOAD_FAILED,
  LIFTS_LOAD_FAILED,
  NOT_CORRECTABLE,
  NOT_CREATED,
  SAVE_FAILED,
  TYPE_DESCRIPTIONS,
  buildDraft,
  liftNameOf,
  type FormValues,
} from "./form";

export interface CreateFormDeps {
  loadObjects(): Promise<ServiceObject[]>;
  loadLifts(objectId: string): Promise<Lift[]>;
  loadEmployees(): Promise<Employee[]>;
  isPerformer(roles: readonly string[]): boolean;
  perms(): readonly string[];
  signedIn(): boolean;
  createTicket(fields: TicketDraft): string;
  resubmitTicket(id: string, fields: TicketDraft): string;
  editableDraft(id: string): TicketDraft | null;
}

export function defaultFormDeps(): CreateFormDeps {
  const { outbox, capabilities: caps } = ticketsModule();
  // The register's lists and the employees come from the server, or from the device when the
  // network is away, so a ticket can be made offline.
  const { register } = objectsModule();
  return {
    loadObjects: () => register.objects(),
    loadLifts: (id) => register.lifts(id),
    loadEmployees: ticketEmployees,
    isPerformer: (roles) => capabilities.isPerformer(roles),
    perms: () => drawingPerms(caps.get()),
    signedIn: () => {
      const s = AccountStore.snapshot();
      return !!s.accessToken && !!s.user;
    },
    createTicket: (fields) => outbox.createTicket(fields),
    resubmitTicket: (id, fields) => outbox.resubmitTicket(id, fields),
    editableDraft: (id) => outbox.editableDraft(id),
  };
}

export interface CreateFormProps {
  /** The failed ticket to correct; null for a new one. */
  correctId: string | null;
  onDone: (id: string) => void;
  onCancel?: () => void;
  deps?: CreateFormDeps;
}

const EMPTY_VALUES: FormValues = {
  objectId: null,
  liftId: null,
  ticketType: null,
  eventTime: EMPTY_EVENT_TIME,
  description: "",
  engineerId: null,
};

const QUICK_TIMES: ReadonlyArray<[string, number | null]> = [
  ["Сейчас", null],
  ["15 мин назад", 15],
  ["30 мин назад", 30],
  ["1 ч назад", 60],
];

export function CreateForm(props: CreateFormProps) {
  const deps = useMemo(() => props.deps ?? defaultFormDeps(), [props.deps]);
  const mayAssign = deps.perms().includes("tickets.assign");
  const draft = useMemo(() => (props.correctId ? deps.editableDraft(props.correctId) : null), [props.correctId, deps]);
  const [values, setValues] = useState<FormValues>(() =>
    draft
      ? {
          objectId: draft.objectId || null,
          liftId: null,
          ticketType: draft.ticketType || null,
          eventTime: eventTimeFromIso(draft.eventTime),
          description: draft.description ?? "",
          engineerId: draft.assignedMechanicId ?? null,
        }
      : EMPTY_VALUES,
  );
  // The stored lift is chosen once the object's lifts have loaded, if it is still there.
  const pendingLift = useRef<string | null>(draft?.liftId ?? null);
  const [objects, setObjects] = useState<ServiceObject[] | null>(null);
  const [employees, setEmployees] = useState<Employee[]>([]);
  const [loadState, setLoadState] = useState<"loading" | "ready" | "failed">("loading");
  const [lifts, setLifts] = useState<Lift[] | null>(null);
  const [liftsState, setLiftsState] = useState<"idle" | "loading" | "ready" | "failed">("idle");
  const [error, setError] = useState("");
  const [timeError, setTimeError] = useState("");
  const [saveError, setSaveError] = useState("");
  const liftGeneration = useRef(0);

  const loadForm = useCallback(() => {
    setLoadState("loading");
    const jobs: [Promise<ServiceObject[]>, Promise<Employee[]>] = [
      deps.loadObjects(),
      mayAssign ? deps.loadEmployees() : Promise.resolve([]),
    ];
    Promise.all(jobs).then(
      ([objectList, people]) => {
        setObjects(objectList);
        setEmployees(people.filter((e) => !e.deactivated && deps.isPerformer(e.roles ?? [])));
        setLoadState("ready");
      },
      () => setLoadState("failed"),
    );
  }, [deps, mayAssign]);

  const loadLifts = useCallback(
    (objectId: string) => {
      const generation = ++liftGeneration.current;
      setLifts(null);
      setLiftsState("loading");
      deps.loadLifts(objectId).then(
        (list) => {
          if (generation !== liftGeneration.current) return;
          setLifts(list);
          setLiftsState("ready");
          const wanted = pendingLift.current;
          pendingLift.current = null;
          if (wanted && list.some((l) => l.id === wanted)) setValues((v) => ({ ...v, liftId: wanted }));
        },
        () => {
          if (generation !== liftGeneration.current) return;
          setLiftsState("failed");
        },
      );
    },
    [deps],
  );

  useEffect(() => {
    loadForm();
  }, [loadForm]);
  useEffect(() => {
    if (draft?.objectId) loadLifts(draft.objectId);
  }, [draft, loadLifts]);

  const chooseObject = (objectId: string) => {
    pendingLift.current = null;
    setValues((v) => ({ ...v, objectId, liftId: null }));
    loadLifts(objectId);
  };

  // The event time mask: a refused keystroke keeps the previous value; the caret stays put.
  const timeRef = useRef<InputRef>(null);
  const caret = useRef<number | null>(null);
  useLayoutEffect(() => {
    const input = timeRef.current?.input;
    if (input && caret.current !== null && document.activeElement === input) {
      input.setSelectionRange(caret.current, caret.current);
    }
    caret.current = null;
  });
  const onTimeInput = (raw: string, at: number | null) => {
    const masked = maskEventTime(raw, values.eventTime.time, at ?? raw.length);
    if (!masked) {
      caret.current = Math.max(0, (at ?? 1) - 1);
      setValues((v) => ({ ...v }));
      return;
    }
    caret.current = masked.caret;
    setTimeError("");
    setValues((v) => ({ ...v, eventTime: { date: null, time: masked.value } }));
  };
  const setQuickTime = (minutes: number | null) => {
    setTimeError("");
    setValues((v) => ({ ...v, eventTime: minutes === null ? EMPTY_EVENT_TIME : minutesAgo(minutes) }));
  };

  const context = () => ({
    objects,
    lifts,
    loading: loadState !== "ready" || liftsState === "loading",
    mayAssign,
    engineers: employees,
    signedIn: deps.signedIn(),
  });
  // A check's message stays only while that check still fails: a changed field that passes it
  // takes the message away.
  const recheck = useRef(context);
  recheck.current = context;
  useEffect(() => {
    setError((shown) => {
      if (!shown) return shown;
      const result = buildDraft(values, recheck.current());
      return "error" in result && result.error === shown ? shown : "";
    });
    setSaveError("");
  }, [values, objects, lifts, loadState, liftsState]);

  const submit = () => {
    setError("");
    setSaveError("");
    const result = buildDraft(values, context());
    if ("error" in result) {
      setError(result.error);
      return;
    }
    let id: string;
    try {
      id = props.correctId ? deps.resubmitTicket(props.correctId, result) : deps.createTicket(result);
    } catch (e) {
      setSaveError(failureText(e, SAVE_FAILED));
      return;
    }
    props.onDone(id);
  };

  if (props.correctId && !draft) return <Alert type="warning" showIcon title={NOT_CORRECTABLE} />;

  const incident = isIncidentType(values.ticketType);
  const objectOptions = (objects ?? []).map((o) => ({
    value: o.id,
    title: o.title,
    label: (
      <span className="ticket-create__option">
        <span>{o.title}</span>
        {o.address ? <span className="ticket-create__second">{o.address}</span> : null}
      </span>
    ),
    search: `${o.title} ${o.address ?? ""}`,
  }));
  const liftOptions = (lifts ?? []).map((l) => {
    const number = displayNumber(l);
    return { value: l.id, label: [liftNameOf(l) ?? "Лифт", number ? `№ ${number}` : null].filter(Boolean).join(" · ") };
  });

  return (
    <form
      className="ticket-create"
      aria-label={props.correctId ? "Исправить заявку" : "Новая заявка"}
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      {loadState === "failed" ? (
        <Alert
          type="error"
          showIcon
          title={FORM_LOAD_FAILED}
          action={<Button onClick={loadForm}>Повторить загрузку</Button>}
        />
      ) : null}
      <label className="ticket-create__field">
        <span>Объект</span>
        <Select
          showSearch
          aria-label="Объект"
          placeholder={loadState === "loading" ? "Загрузка…" : "Выберите объект"}
          loading={loadState === "loading"}
          value={values.objectId ?? undefined}
          onChange={chooseObject}
          options={objectOptions}
          optionFilterProp="search"
          optionLabelProp="title"
        />
      </label>
      <label className="ticket-create__field">
        <span>Лифт</span>
        <Select
          allowClear
          aria-label="Лифт"
          disabled={!values.objectId || liftsState === "loading"}
          placeholder={liftsState === "loading" ? "Загрузка…" : "Без лифта"}
          value={values.liftId ?? undefined}
          onChange={(liftId: string | undefined) => setValues((v) => ({ ...v, liftId: liftId ?? null }))}
          options={liftOptions}
        />
        {liftsState === "failed" && values.objectId ? (
          <Alert
            type="error"
            title={LIFTS_LOAD_FAILED}
            action={<Button onClick={() => loadLifts(values.objectId!)}>Повторить загрузку</Button>}
          />
        ) : null}
      </label>
      <fieldset className="ticket-create__field">
        <legend>Тип заявки</legend>
        <Radio.Group
          value={values.ticketType ?? undefined}
          onChange={(e) => setValues((v) => ({ ...v, ticketType: e.target.value as string }))}
        >
          {CREATABLE_TYPES.map((code) => (
            <Radio key={code} value={code} className="ticket-create__type">
              <span>{ticketTypeLabel(code)}</span>
              <span className="ticket-create__second">{TYPE_DESCRIPTIONS[code]}</span>
            </Radio>
          ))}
        </Radio.Group>
      </fieldset>
      {incident ? (
        <div className="ticket-create__field">
          <label htmlFor="ticket-create-event-time">Время события</label>
          <Input
            id="ticket-create-event-time"
            ref={timeRef}
            inputMode="numeric"
            autoComplete="off"
            placeholder="ЧЧ:ММ"
            value={values.eventTime.time}
            status={timeError ? "error" : undefined}
            onChange={(e) => onTimeInput(e.target.value, e.target.selectionStart)}
            onBlur={() => setTimeError(isEventTimeValid(values.eventTime) ? "" : EVENT_TIME_INVALID)}
          />
          {values.eventTime.date ? (
            <span className="ticket-create__second">{values.eventTime.date.split("-").reverse().join(".")}</span>
          ) : null}
          <span className="ticket-create__quick">
            {QUICK_TIMES.map(([label, minutes]) => (
              <Button key={label} size="small" onClick={() => setQuickTime(minutes)}>
                {label}
              </Button>
            ))}
          </span>
          {timeError ? (
            <span className="ticket-create__error" role="alert">
              {timeError}
            </span>
          ) : null}
        </div>
      ) : null}
      <label className="ticket-create__field">
        <span>Описание</span>
        <Input.TextArea
          aria-label="Описание"
          autoSize={{ minRows: 3, maxRows: 8 }}
          value={values.description}
          onChange={(e) => setValues((v) => ({ ...v, description: e.target.value }))}
        />
        <TextCounter text={values.description} />
      </label>
      {mayAssign ? (
        <label className="ticket-create__field">
          <span>Механик</span>
          <Select
            allowClear
            showSearch
            aria-label="Механик"
            placeholder="Не назначен"
            value={values.engineerId ?? undefined}
            onChange={(engineerId: string | undefined) => setValues((v) => ({ ...v, engineerId: engineerId ?? null }))}
            options={employees.map((e) => ({ value: e.id, label: e.fullName }))}
            optionFilterProp="label"
          />
        </label>
      ) : null}
      {error ? <Alert type="error" showIcon title={error} /> : null}
      {saveError ? <Alert type="error" showIcon title={NOT_CREATED} description={saveError} /> : null}
      <div className="ticket-create__actions">
        {props.onCancel ? <Button onClick={props.onCancel}>Отмена</Button> : null}
        <Button type="primary" htmlType="submit">
          {props.correctId ? "Сохранить и отправить" : "Создать заявку"}
        </Button>
      </div>
    </form>
  );
}
