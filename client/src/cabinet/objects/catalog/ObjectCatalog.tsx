// "/cabinet/objects/": the object catalog with its filter tabs and search, and the object and
// lift cards in the side panel. Search, filter and selection live in the page address (replaced,
// never pushed); the scroll position is remembered per filter and search.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { CabinetScreen } from "../../../core/cabinet";
import { fileUrl } from "../../../core/api";
import { useStore } from "../../../core/store";
import { Alert, Button, Icon, Input, Spin, Tabs, VirtualList } from "../../../core/ui";
import { LiftCard } from "../card/LiftCard";
import { ObjectCard } from "../card/ObjectCard";
import { useLiveTickets, useRegisterRights } from "../card/shared";
import { liftCountText, objectListStateLine, objectTitleOrPlaceholder, type ServiceObject } from "../model";
import {
  CATALOG_VIEWS,
  catalogAddress,
  catalogCounts,
  catalogRows,
  filterRows,
  parseCatalogQuery,
  stoppedLiftsByObject,
  type CatalogQuery,
  type CatalogRow,
  type CatalogView,
} from "./model";
import { CatalogStore, engineerText, type Engineer } from "./store";
import "../card/cards.css";

function Cover({ object }: { object: ServiceObject }) {
  const [failed, setFailed] = useState(false);
  const src = object.images[0] ? fileUrl(object.images[0]) : undefined;
  if (!src || failed)
    return (
      <span className="catalog-cover catalog-cover--icon">
        <Icon name="building" />
      </span>
    );
  return <img className="catalog-cover" src={src} alt="" loading="lazy" onError={() => setFailed(true)} />;
}

function Row({
  row,
  engineer,
  selected,
  onSelect,
  onOpen,
}: {
  row: CatalogRow;
  engineer: Engineer | undefined;
  selected: boolean;
  onSelect: (id: string) => void;
  onOpen: (id: string) => void;
}) {
  const { object } = row;
  const stateLine = objectListStateLine({ liftsCount: row.total, workingLiftsCount: row.total - row.stopped });
  return (
    <div
      role="button"
      tabIndex={0}
      aria-pressed={selected}
      className={selected ? "catalog-row catalog-row--on" : "catalog-row"}
      data-object-id={object.id}
      onClick={() => onSelect(object.id)}
      onDoubleClick={() => onOpen(object.id)}
      onKeyDown={(event) => {
        if (event.key === "Enter") onSelect(object.id);
      }}
    >
      <Cover object={object} />
      <span className="catalog-row-text">
        <span className="catalog-row-title">{objectTitleOrPlaceholder(object)}</span>
        <span className="catalog-row-sub">{object.address?.trim() || "Адрес не указан"}</span>
        <span className="catalog-row-sub">
          <span>{row.total === 0 ? "Лифтов нет" : liftCountText(row.total)}</span>
          {row.total > 0 ? (
            <span className={row.stopped > 0 ? "catalog-state catalog-state--stopped" : "catalog-state"}>
              {` · ${stateLine}`}
            </span>
          ) : null}
        </span>
        <span className="catalog-row-sub catalog-row-engineer">{engineerText(engineer)}</span>
      </span>
    </div>
  );
}

export const ObjectCatalog: CabinetScreen = ({ url, active, navigate }) => {
  const store = useMemo(() => new CatalogStore(), []);
  const objects = useStore(store, (s) => s.objects);
  const loaded = useStore(store, (s) => s.loaded);
  const loading = useStore(store, (s) => s.loading);
  const error = useStore(store, (s) => s.error);
  const engineers = useStore(store, (s) => s.engineers);
  const live = useLiveTickets();
  const rights = useRegisterRights();

  const [query, setQuery] = useState<CatalogQuery>(() => parseCatalogQuery(url));
  const [liftTab, setLiftTab] = useState("passport");
  const sent = useRef(catalogAddress(query));
  // Back and forward (or a link) bring another address into the tab: follow it.
  useEffect(() => {
    const next = parseCatalogQuery(url);
    if (catalogAddress(next) !== sent.current) {
      sent.current = catalogAddress(next);
      setQuery(next);
    }
  }, [url]);
  const change = useCallback(
    (patch: Partial<CatalogQuery>) => {
      setQuery((current) => {
        const next = { ...current, ...patch };
        const address = catalogAddress(next);
        if (address !== sent.current) {
          sent.current = address;
          navigate(address, true);
        }
        return next;
      });
    },
    [navigate],
  );

  useEffect(() => {
    const abort = new AbortController();
    void store.load(abort.signal);
    return () => abort.abort();
  }, [store]);
  // Coming back to the tab loads the list again; a failed reload keeps the rows.
  const wasActive = useRef(active);
  useEffect(() => {
    if (active && !wasActive.current) void store.load();
    wasActive.current = active;
  }, [active, store]);

  const liveStopped = useMemo(() => (live.ready ? stoppedLiftsByObject(live.tickets) : null), [live]);
  const rows = useMemo(() => catalogRows(objects, liveStopped), [objects, liveStopped]);
  const counts = useMemo(() => catalogCounts(rows), [rows]);
  const shown = useMemo(() => filterRows(rows, query.view, query.q), [rows, query.view, query.q]);

  const scrolls = useRef(new Map<string, number>());
  const scrollKey = `${query.view}|${query.q}`;

  const select = useCallback((id: string) => change({ object: id, lift: null }), [change]);
  const openFull = useCallback(
    (id: string) => navigate(`/cabinet/objects/view/?id=${encodeURIComponent(id)}`),
    [navigate],
  );
  const selected = query.object ? objects.find((o) => String(o.id) === query.object) : undefined;
  const narrowed = query.q.trim() !== "" || query.view !== "all";

  let list;
  if (!loaded && error) {
    list = (
      <Alert
        type="error"
        showIcon
        title={error}
        action={<Button onClick={() => void store.load()}>Повторить загрузку</Button>}
      />
    );
  } else if (!loaded) {
    list = <Spin aria-label="Загрузка объектов" />;
  } else if (objects.length === 0) {
    list = (
      <div className="register-empty-state">
        <strong>Объектов нет</strong>
        <p>{rights.may("objects.create") ? "Добавьте объект." : "Объекты появятся после добавления в компанию."}</p>
      </div>
    );
  } else if (shown.length === 0) {
    list = (
      <div className="register-empty-state">
        <strong>Объекты не найдены</strong>
        <p>Измените название, адрес или фильтр состояния.</p>
      </div>
    );
  } else {
    list = (
      <VirtualList
        key={scrollKey}
        aria-label="Объекты"
        className="catalog-list"
        items={shown}
        estimateSize={88}
        height="calc(100vh - 300px)"
        getKey={(row) => row.object.id}
        initialOffset={scrolls.current.get(scrollKey) ?? 0}
        onScrollOffset={(top) => scrolls.current.set(scrollKey, top)}
        renderItem={(row) => (
          <Row
            row={row}
            engineer={engineers[String(row.object.id)]}
            selected={query.object === String(row.object.id)}
            onSelect={select}
            onOpen={openFull}
          />
        )}
      />
    );
  }

  let panel = null;
  if (query.object && loaded) {
    if (!selected) {
      panel = (
        <div className="register-empty-state">
          <strong>Объект не найден</strong>
          <p>Объект удален или доступ к нему изменился.</p>
          <Button onClick={() => change({ object: null, lift: null })}>Вернуться к списку</Button>
        </div>
      );
    } else if (query.lift) {
      panel = (
        <LiftCard
          key={`${selected.id}|${query.lift}`}
          objectId={String(selected.id)}
          liftId={query.lift}
          tab={liftTab}
          onTab={setLiftTab}
          navigate={navigate}
          onBack={() => change({ lift: null })}
        />
      );
    } else {
      panel = (
        <ObjectCard
          key={selected.id}
          objectId={String(selected.id)}
          panel
          navigate={navigate}
          onOpenLift={(liftId) => {
            setLiftTab("passport");
            change({ lift: liftId });
          }}
        />
      );
    }
  }

  return (
    <div className="catalog">
      <div className="catalog-main">
        <div className="catalog-toolbar">
          <Input
            allowClear
            aria-label="Поиск объектов"
            placeholder="Название или адрес"
            value={query.q}
            onChange={(event) => change({ q: event.target.value })}
          />
          {rights.may("objects.create") ? (
            <span className="catalog-actions">
              <Button onClick={() => navigate("/cabinet/admin/objects/")}>Управление объектами</Button>
              <Button onClick={() => navigate("/cabinet/admin/objects/import/")}>Импорт объектов</Button>
              <Button type="primary" onClick={() => navigate("/cabinet/admin/objects/?new=1")}>
                Добавить
              </Button>
            </span>
          ) : null}
        </div>
        <Tabs
          activeKey={query.view}
          onChange={(key) => change({ view: key as CatalogView })}
          items={CATALOG_VIEWS.map((view) => ({
            key: view.value,
            label: loaded ? `${view.label} ${counts[view.value]}` : view.label,
          }))}
        />
        {loaded && error ? (
          <Alert
            type="warning"
            showIcon
            role="status"
            title={error}
            description="Показаны последние загруженные данные."
            action={
              <Button size="small" loading={loading} onClick={() => void store.load()}>
                Повторить
              </Button>
            }
          />
        ) : null}
        {loaded && narrowed && objects.length > 0 ? (
          <div className="catalog-found">{`Найдено ${shown.length} из ${objects.length}`}</div>
        ) : null}
        {list}
      </div>
      {panel ? <aside className="catalog-panel">{panel}</aside> : null}
    </div>
  );
};
