// "/cabinet/objects/lifts/?id=": the lifts of one object in a table, with immediate moves (put
// back when the server refuses), delete, one lift or several at once.
import { useEffect, useMemo, useState } from "react";
import type { CabinetScreen } from "../../../core/cabinet";
import { useStore } from "../../../core/store";
import {
  Alert,
  Button,
  Input,
  InputNumber,
  Modal,
  Radio,
  Select,
  Table,
  Tabs,
  Tag,
  useNotices,
} from "../../../core/ui";
import { objectsApi } from "../api";
import { LiftDialog } from "../card/LiftDialog";
import { objectHeading } from "../card/ObjectCard";
import { useLiveTickets, useRegisterRights } from "../card/shared";
import { failureText } from "../errors";
import {
  LIFT_KIND_OPTIONS,
  isLiftStopped,
  liftCountText,
  liftKindLabel,
  liftStateBadge,
  liftSummary,
  liftTitle,
  registrationLine,
  type Lift,
  type LiftInput,
  type LiftKind,
  type ServiceObject,
} from "../model";
import { ObjectLiftsStore } from "../store";
import { addButtonText, generateLifts, parseSimpleList, previewOf } from "./bulk";

export const NOTICE_MS = 4500;
const ADD_FAILED = "Не удалось добавить лифты.";

type LiftView = "all" | "working" | "stopped";

function useNotice(): [
  { kind: "success" | "error"; text: string } | null,
  (kind: "success" | "error", text: string) => void,
] {
  const [notice, setNotice] = useState<{ kind: "success" | "error"; text: string; at: number } | null>(null);
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);
  return [notice, (kind, text) => setNotice({ kind, text, at: Date.now() })];
}

export function matchesLift(lift: Lift, query: string): boolean {
  const needle = query.trim().toLocaleLowerCase("ru-RU");
  if (!needle) return true;
  return [liftTitle(lift), liftSummary(lift), lift.entrance ?? "", lift.registrationNumber ?? ""].some((text) =>
    text.toLocaleLowerCase("ru-RU").includes(needle),
  );
}

export function liftsWindowTitle(object: Pick<ServiceObject, "title" | "address">): string {
  return `Лифты — ${objectHeading(object)} — Кабинет`;
}

export const LiftsPage: CabinetScreen = ({ url, active, navigate }) => {
  const params = new URL(url, "http://x").searchParams;
  const objectId = params.get("id") ?? "";
  const selectedLift = params.get("lift");
  const store = useMemo(() => new ObjectLiftsStore(objectId), [objectId]);
  const lifts = useStore(store, (s) => s.lifts);
  const loaded = useStore(store, (s) => s.loaded);
  const error = useStore(store, (s) => s.error);
  const actionError = useStore(store, (s) => s.actionError);
  const live = useLiveTickets();
  const rights = useRegisterRights();
  const notices = useNotices();
  const [object, setObject] = useState<ServiceObject | null>(null);
  const [view, setView] = useState<LiftView>("all");
  const [query, setQuery] = useState("");
  const [notice, showNotice] = useNotice();
  const [editing, setEditing] = useState<{ lift: Lift | null } | null>(null);
  const [bulk, setBulk] = useState(false);

  useEffect(() => {
    const abort = new AbortController();
    void store.load(abort.signal);
    objectsApi.get(objectId, abort.signal).then(
      (answer) => !abort.signal.aborted && setObject(answer),
      () => undefined,
    );
    return () => abort.abort();
  }, [store, objectId]);

  // After the cabinet's own title for the address, which is set when the tab shows.
  useEffect(() => {
    if (!active || !object) return;
    const timer = setTimeout(() => (document.title = liftsWindowTitle(object)));
    return () => clearTimeout(timer);
  }, [active, object, url]);

  useEffect(() => {
    if (actionError) showNotice("error", actionError);
    // showNotice is stable enough: it only sets state
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [actionError]);

  const stopped = (lift: Lift) => isLiftStopped(lift.id, live.tickets);
  const counts = {
    all: lifts.length,
    working: lifts.filter((l) => !stopped(l)).length,
    stopped: lifts.filter(stopped).length,
  };
  const shown = lifts.filter(
    (lift) => (view === "all" || (view === "stopped") === stopped(lift)) && matchesLift(lift, query),
  );
  const narrowed = view !== "all" || query.trim() !== "";
  const mayMove = rights.may("objects.lift.update");

  const remove = (lift: Lift) => {
    notices.modal.confirm({
      title: "Удалить лифт?",
      content: `«${liftTitle(lift)}» будет удален из объекта. Удаление недоступно при наличии заявок, отчетов или записей журналов.`,
      okText: "Удалить",
      okButtonProps: { danger: true },
      cancelText: "Отмена",
      onOk: async () => {
        try {
          await store.removeLift(lift.id);
          showNotice("success", "Лифт удален.");
        } catch (failure) {
          showNotice("error", failure instanceof Error ? failure.message : String(failure));
        }
      },
    });
  };

  const columns = [
    {
      key: "lift",
      title: "Лифт",
      render: (_: unknown, lift: Lift) => (
        <div className="register-item-text">
          <a
            href={`/cabinet/objects/lift/?id=${encodeURIComponent(objectId)}&liftId=${encodeURIComponent(lift.id)}`}
            onClick={(event) => {
              event.preventDefault();
              navigate(
                `/cabinet/objects/lift/?id=${encodeURIComponent(objectId)}&liftId=${encodeURIComponent(lift.id)}`,
              );
            }}
          >
            {liftTitle(lift)}
          </a>
          <div className="register-item-sub">
            {[lift.entrance ? `Подъезд ${lift.entrance}` : "", liftKindLabel(lift.kind)].filter(Boolean).join(" · ")}
          </div>
          <Tag color={stopped(lift) ? "red" : "green"}>{liftStateBadge(stopped(lift))}</Tag>
        </div>
      ),
    },
    {
      key: "passport",
      title: "Паспорт",
      render: (_: unknown, lift: Lift) => (
        <div className="register-item-sub">
          <div>{lift.modelName?.trim() || "Модель не указана"}</div>
          <div>{`Зав. № ${lift.factoryNumber?.trim() || "Не указан"}`}</div>
          {registrationLine(lift) ? <div>{`Рег. № ${registrationLine(lift)}`}</div> : null}
          <div>
            {[
              lift.stopsCount > 0 ? `Остановок: ${lift.stopsCount}` : "",
              lift.capacity > 0 ? `${lift.capacity} кг` : "",
            ]
              .filter(Boolean)
              .join(" · ")}
          </div>
        </div>
      ),
    },
    {
      key: "order",
      title: "Порядок",
      render: (_: unknown, lift: Lift) => {
        const at = lifts.findIndex((l) => l.id === lift.id);
        return (
          <span className="lifts-table-order">
            {mayMove ? (
              <>
                <Button
                  size="small"
                  aria-label={`Выше: ${liftTitle(lift)}`}
                  disabled={at <= 0}
                  onClick={() => void store.moveNow(lift.id, -1)}
                >
                  ↑
                </Button>
                <Button
                  size="small"
                  aria-label={`Ниже: ${liftTitle(lift)}`}
                  disabled={at < 0 || at >= lifts.length - 1}
                  onClick={() => void store.moveNow(lift.id, 1)}
                >
                  ↓
                </Button>
              </>
            ) : null}
            {rights.may("objects.lift.update") ? (
              <Button size="small" onClick={() => setEditing({ lift })}>
                Изменить
              </Button>
            ) : null}
            {rights.may("objects.lift.delete") ? (
              <Button size="small" danger onClick={() => remove(lift)}>
                Удалить
              </Button>
            ) : null}
          </span>
        );
      },
    },
  ];

  return (
    <div className="lifts-page">
      <header className="register-card-head">
        <h2>{object ? objectHeading(object) : "Лифты"}</h2>
        {object?.address ? <div className="register-card-sub">{object.address}</div> : null}
      </header>
      <div className="catalog-toolbar">
        <Input
          allowClear
          aria-label="Поиск лифтов"
          placeholder="Расположение, модель или номер…"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        {rights.may("objects.lift.create") ? (
          <span className="catalog-actions">
            <Button type="primary" onClick={() => setEditing({ lift: null })}>
              Добавить лифт
            </Button>
            <Button onClick={() => setBulk(true)}>Несколько</Button>
          </span>
        ) : null}
      </div>
      <Tabs
        activeKey={view}
        onChange={(key) => setView(key as LiftView)}
        items={[
          { key: "all", label: `Все ${counts.all}` },
          { key: "working", label: `В работе ${counts.working}` },
          { key: "stopped", label: `Стоят ${counts.stopped}` },
        ]}
      />
      {notice ? <Alert type={notice.kind} showIcon role="status" title={notice.text} /> : null}
      {error ? (
        <Alert
          type="error"
          showIcon
          title={error}
          action={<Button onClick={() => void store.load()}>Повторить</Button>}
        />
      ) : null}
      {loaded ? (
        <div className="catalog-found">
          {narrowed
            ? `Найдено ${shown.length} из ${lifts.length}`
            : lifts.length
              ? liftCountText(lifts.length)
              : "Лифты не добавлены."}
        </div>
      ) : null}
      <Table
        rowKey="id"
        size="small"
        pagination={false}
        loading={!loaded && !error}
        dataSource={shown}
        columns={columns}
        rowClassName={(lift: Lift) =>
          selectedLift && lift.id === selectedLift ? "lifts-row lifts-row--on" : "lifts-row"
        }
        onRow={(lift: Lift) => ({ "data-lift-id": lift.id, "aria-selected": selectedLift === lift.id }) as never}
        locale={{ emptyText: lifts.length ? "Лифты не найдены. Измените запрос." : "Лифты не добавлены." }}
      />
      <LiftDialog
        store={store}
        lift={editing?.lift ?? null}
        open={editing !== null}
        onClose={() => setEditing(null)}
        onSaved={() => showNotice("success", editing?.lift ? "Лифт сохранен." : "Лифт добавлен.")}
      />
      <BulkDialog
        open={bulk}
        onClose={() => setBulk(false)}
        onAdd={async (input) => {
          const created = await objectsApi.addLifts(objectId, input);
          await store.load();
          showNotice("success", `Добавлено лифтов: ${created.length}`);
        }}
      />
    </div>
  );
};

function BulkDialog({
  open,
  onClose,
  onAdd,
}: {
  open: boolean;
  onClose: () => void;
  onAdd: (lifts: LiftInput[]) => Promise<void>;
}) {
  const [mode, setMode] = useState<"list" | "generator">("list");
  const [source, setSource] = useState("");
  const [count, setCount] = useState<number>(4);
  const [template, setTemplate] = useState("Подъезд {n}");
  const [modelName, setModelName] = useState("");
  const [kind, setKind] = useState<LiftKind | null>(null);
  const [stops, setStops] = useState("");
  const [capacity, setCapacity] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  const lifts = useMemo(
    () =>
      mode === "list"
        ? parseSimpleList(source)
        : generateLifts({ count, template, modelName, kind, stopsCount: stops, capacity }),
    [mode, source, count, template, modelName, kind, stops, capacity],
  );
  const preview = previewOf(lifts);

  const add = async () => {
    setBusy(true);
    setError("");
    try {
      await onAdd(lifts);
      setBusy(false);
      setSource("");
      onClose();
    } catch (failure) {
      setBusy(false);
      setError(failureText(failure, ADD_FAILED));
    }
  };

  return (
    <Modal open={open} title="Несколько лифтов" footer={null} onCancel={onClose} width={720}>
      <Radio.Group value={mode} onChange={(event) => setMode(event.target.value)} optionType="button">
        <Radio value="list">Список</Radio>
        <Radio value="generator">Генератор</Radio>
      </Radio.Group>
      {mode === "list" ? (
        <Input.TextArea
          aria-label="Список лифтов"
          rows={6}
          placeholder="Расположение; модель; зав. номер; остановок; грузоподъемность; рег. номер; вид"
          value={source}
          onChange={(event) => setSource(event.target.value)}
        />
      ) : (
        <div className="register-form">
          <label className="register-field">
            <span>Количество</span>
            <InputNumber
              aria-label="Количество"
              min={0}
              value={count}
              onChange={(value) => setCount(Number(value ?? 0))}
            />
          </label>
          <label className="register-field">
            <span>Расположение</span>
            <Input aria-label="Шаблон расположения" value={template} onChange={(e) => setTemplate(e.target.value)} />
          </label>
          <label className="register-field">
            <span>Модель</span>
            <Input aria-label="Модель" value={modelName} onChange={(e) => setModelName(e.target.value)} />
          </label>
          <label className="register-field">
            <span>Вид</span>
            <Select
              aria-label="Вид"
              value={kind ?? ""}
              options={LIFT_KIND_OPTIONS.map((o) => ({ value: o.value ?? "", label: o.label }))}
              onChange={(value: string) => setKind(value === "passenger" || value === "freight" ? value : null)}
            />
          </label>
          <label className="register-field">
            <span>Остановок</span>
            <Input aria-label="Остановок" value={stops} onChange={(e) => setStops(e.target.value)} />
          </label>
          <label className="register-field">
            <span>Грузоподъемность</span>
            <Input aria-label="Грузоподъемность" value={capacity} onChange={(e) => setCapacity(e.target.value)} />
          </label>
        </div>
      )}
      <table className="lifts-preview" aria-label="Предпросмотр">
        <tbody>
          {preview.rows.map((lift, index) => (
            <tr key={index}>
              <td>{index + 1}</td>
              <td>{lift.location ?? ""}</td>
              <td>{lift.modelName ?? ""}</td>
              <td>{lift.factoryNumber ?? ""}</td>
              <td>{[lift.stopsCount || "", lift.capacity || ""].join(" / ")}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {preview.more ? <div className="catalog-found">{preview.more}</div> : null}
      {error ? <Alert type="error" showIcon title={error} /> : null}
      <div className="register-card-foot">
        <Button type="primary" disabled={lifts.length === 0} loading={busy} onClick={() => void add()}>
          {lifts.length ? addButtonText(lifts.length) : "Добавить"}
        </Button>
        <Button onClick={onClose}>Отмена</Button>
      </div>
    </Modal>
  );
}
