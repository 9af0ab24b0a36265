// "/cabinet/admin/objects" ("Объекты — Администрирование"): the objects list beside the selected
// object's tabs ("Структура и лифты", "Сведения", "Фото и видео", "Расположение"), new objects,
// several lifts at once, and the unsaved-changes guard on every way out.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { drawingModules, useLeaveGuard, type CabinetScreen } from "../../../core/cabinet";
import { useStore } from "../../../core/store";
import { Alert, Button, CenteredMessage, Dropdown, Tabs, useNotices } from "../../../core/ui";
import { districtsApi } from "../api";
import { useRegisterRights } from "../card/shared";
import { failureText, OBJECT_FAILURES } from "../errors";
import { districtAreas, type DistrictArea } from "../geo/districts";
import { objectsModule } from "../module";
import { objectTitleOrPlaceholder, type Lift, type ServiceObject } from "../model";
import { loadPlaces, type PlaceLists } from "../places";
import { ObjectLiftsStore, ObjectListStore } from "../store";
import { BulkLiftsDialog, EMPTY_BULK, bulkHasInput, type BulkDraft } from "./BulkLiftsDialog";
import { askDiscard, duplicateConfirm } from "./dialogs";
import { InfoTab } from "./InfoTab";
import { LocationTab } from "./LocationTab";
import { MediaTab } from "./MediaTab";
import { EMPTY_NEW_OBJECT, NewObjectDialog, newObjectHasInput, type NewObjectDraft } from "./NewObjectDialog";
import { ObjectList, matchesObject } from "./ObjectList";
import { StructureTab } from "./StructureTab";
import { TreeMemory, type TreeState } from "./structure";
import { useObjectForm } from "./useObjectForm";
import "./workspace.css";

export const WORKSPACE_TITLE = "Объекты — Администрирование";
type TabKey = "structure" | "info" | "media" | "location";

function useModules(): readonly string[] {
  const source = objectsModule().rights;
  const store = useMemo(() => ({ getState: () => source.get(), subscribe: source.subscribe.bind(source) }), [source]);
  return useStore(store, drawingModules);
}

export const ObjectsWorkspace: CabinetScreen = ({ active, navigate, tabId }) => {
  const rights = useRegisterRights();
  const modules = useModules();
  const notices = useNotices();
  const list = useMemo(() => new ObjectListStore(), []);
  const objects = useStore(list, (s) => s.objects);
  const loaded = useStore(list, (s) => s.loaded);
  const listError = useStore(list, (s) => s.error);
  const orderSaving = useStore(list, (s) => s.orderSaving);
  const orderError = useStore(list, (s) => s.orderError);
  const [orderDone, setOrderDone] = useState(false);
  const [query, setQuery] = useState("");
  const [orderMode, setOrderMode] = useState(false);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [tab, setTab] = useState<TabKey>("structure");
  const [places, setPlaces] = useState<PlaceLists>({ cities: null, districts: null, error: "" });
  const [areas, setAreas] = useState<DistrictArea[]>([]);
  const trees = useRef(new TreeMemory());
  const [tree, setTreeState] = useState<TreeState>(trees.current.get(""));
  const [editorDirty, setEditorDirty] = useState(false);
  const [bulkOpen, setBulkOpen] = useState(false);
  const [bulkDraft, setBulkDraft] = useState<BulkDraft>(EMPTY_BULK);
  const [newOpen, setNewOpen] = useState(false);
  const [newDraft, setNewDraft] = useState<NewObjectDraft>(EMPTY_NEW_OBJECT);
  const [notice, setNotice] = useState<{ kind: "success" | "error"; text: string } | null>(null);

  const mayOpen = rights.has("objects.create");
  const selected = objects.find((o) => o.id === selectedId) ?? null;
  const form = useObjectFormFor(selected, places, areas, list);
  const liftStore = useMemo(() => (selectedId ? new ObjectLiftsStore(selectedId) : null), [selectedId]);
  const lifts = useStore(liftStore ?? EMPTY_LIFTS, (s) => s.lifts);
  const liftsLoaded = useStore(liftStore ?? EMPTY_LIFTS, (s) => s.loaded);
  const liftsError = useStore(liftStore ?? EMPTY_LIFTS, (s) => s.error || s.actionError);

  useEffect(() => {
    if (!mayOpen) return;
    void list.load();
    const abort = new AbortController();
    void loadPlaces(abort.signal).then((p) => !abort.signal.aborted && setPlaces(p));
    // District areas once per opening; failures leave the rule without areas.
    districtsApi.geo(abort.signal).then(
      (collection) => !abort.signal.aborted && setAreas(districtAreas(collection)),
      () => undefined,
    );
    return () => abort.abort();
  }, [list, mayOpen]);

  // The first object after loading, or the one selected before when it still exists.
  useEffect(() => {
    if (!loaded) return;
    if (selectedId && objects.some((o) => o.id === selectedId)) return;
    setSelectedId(objects[0]?.id ?? null);
  }, [loaded, objects, selectedId]);

  useEffect(() => {
    if (!liftStore) return;
    const abort = new AbortController();
    void liftStore.load(abort.signal);
    return () => abort.abort();
  }, [liftStore]);

  useEffect(() => {
    setTreeState(trees.current.get(selectedId ?? ""));
    setEditorDirty(false);
  }, [selectedId]);

  useEffect(() => {
    if (!active) return;
    const timer = setTimeout(() => (document.title = WORKSPACE_TITLE));
    return () => clearTimeout(timer);
  }, [active]);

  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), 4500);
    return () => clearTimeout(timer);
  }, [notice]);

  const setTree = useCallback(
    (next: TreeState) => {
      if (selectedId) trees.current.set(selectedId, next);
      setTreeState(next);
    },
    [selectedId],
  );

  const unsaved =
    form.dirty || editorDirty || (bulkOpen && bulkHasInput(bulkDraft)) || (newOpen && newObjectHasInput(newDraft));
  const mayDrop = useCallback(async (): Promise<boolean> => {
    if (!unsaved) return true;
    const ok = await askDiscard(notices.modal);
    if (ok) {
      form.reset();
      setEditorDirty(false);
      setBulkDraft(EMPTY_BULK);
      setBulkOpen(false);
      setNewDraft(EMPTY_NEW_OBJECT);
      setNewOpen(false);
    }
    return ok;
  }, [unsaved, notices.modal, form]);
  const mayDropEditor = useCallback(async () => {
    if (!editorDirty) return true;
    const ok = await askDiscard(notices.modal);
    if (ok) setEditorDirty(false);
    return ok;
  }, [editorDirty, notices.modal]);
  useLeaveGuard(tabId, unsaved, () => mayDrop());

  if (!mayOpen) {
    return <CenteredMessage title="Нет доступа к объектам" text="Доступ выдает администратор компании." />;
  }

  const selectObject = async (id: string) => {
    if (id === selectedId) return;
    if (!(await mayDrop())) return;
    setSelectedId(id);
  };
  // The object form is shared by its tabs; leaving the structure drops the lift editor's input.
  const switchTab = async (key: string) => {
    if (tab === "structure" && !(await mayDropEditor())) return;
    setTab(key as TabKey);
  };
  // The tab's leave hook asks when the import takes this tab's place.
  const openImport = () => navigate("/cabinet/admin/objects/import");

  const move = async (id: string, delta: -1 | 1) => {
    setOrderDone(false);
    if (await list.move(id, delta)) setOrderDone(true);
  };
  const drop = async (dragged: string, target: string, lower: boolean) => {
    setOrderDone(false);
    if (await list.drop(dragged, target, lower)) setOrderDone(true);
  };
  const orderStatus = orderSaving
    ? "Сохранение порядка…"
    : orderError || (orderDone ? "Порядок объектов сохранен" : "");

  const removeObject = (object: ServiceObject) => {
    notices.modal.confirm({
      title: "Удалить объект?",
      content: `«${objectTitleOrPlaceholder(object)}» будет удален вместе с оборудованием (${object.liftsCount ?? 0}). При наличии заявок, отчетов или записей журналов удаление недоступно.`,
      okText: "Удалить",
      cancelText: "Отмена",
      okButtonProps: { danger: true },
      onOk: async () => {
        try {
          await list.remove(object.id);
          setNotice({ kind: "success", text: "Объект удален." });
        } catch (failure) {
          setNotice({ kind: "error", text: failureText(failure, OBJECT_FAILURES.deleteObject) });
        }
      },
    });
  };

  const removeLift = (lift: Lift) => {
    const title = lift.location || lift.modelName || "Лифт";
    const number = (lift.factoryNumber ?? "").trim();
    notices.modal.confirm({
      title: "Удалить лифт?",
      content: `«${title}»${number ? `, зав. № ${number}` : ""} будет удален из объекта «${selected ? objectTitleOrPlaceholder(selected) : ""}». Удаление недоступно при наличии заявок, отчетов или записей журналов.`,
      okText: "Удалить",
      cancelText: "Отмена",
      okButtonProps: { danger: true },
      onOk: async () => {
        try {
          await liftStore?.removeLift(lift.id);
          setEditorDirty(false);
          setTree({ ...tree, selected: "all" });
          setNotice({ kind: "success", text: "Лифт удален." });
          if (selected) list.put({ ...selected, liftsCount: Math.max(0, (selected.liftsCount ?? 1) - 1) });
        } catch (failure) {
          setNotice({ kind: "error", text: failure instanceof Error ? failure.message : String(failure) });
        }
      },
    });
  };

  const saveLift = async (liftId: string | null, draft: Parameters<ObjectLiftsStore["saveLift"]>[1]) => {
    if (!liftStore) return { saved: null, error: "" };
    try {
      const saved = await liftStore.saveLift(liftId, draft, duplicateConfirm(notices.modal));
      if (saved) setEditorDirty(false);
      if (saved && !liftId && selected) list.put({ ...selected, liftsCount: (selected.liftsCount ?? 0) + 1 });
      return { saved, error: "" };
    } catch (failure) {
      return { saved: null, error: failure instanceof Error ? failure.message : String(failure) };
    }
  };

  const lifted = (added: Lift[]) => {
    void liftStore?.load();
    setNotice({ kind: "success", text: `Добавлено лифтов: ${added.length}` });
    if (selected) list.put({ ...selected, liftsCount: (selected.liftsCount ?? 0) + added.length });
  };

  const created = (object: ServiceObject) => {
    list.put(object);
    setNewOpen(false);
    setNewDraft(EMPTY_NEW_OBJECT);
    setSelectedId(object.id);
    setTab("info");
  };

  const menuItems = [
    { key: "open", label: "Открыть карточку объекта" },
    ...(rights.may("objects.reorder") && !query.trim()
      ? [
          { key: "up", label: "Переместить объект выше" },
          { key: "down", label: "Переместить объект ниже" },
        ]
      : []),
    ...(rights.may("objects.delete") ? [{ key: "delete", label: "Удалить объект", danger: true }] : []),
  ];
  const shownCount = objects.filter((o) => matchesObject(o, query)).length;
  const mayUpdate = rights.may("objects.update");

  return (
    <div className="objects-ws">
      <ObjectList
        objects={objects}
        selectedId={selectedId}
        query={query}
        onQuery={(q) => {
          setQuery(q);
          if (q.trim()) setOrderMode(false);
        }}
        onSelect={(id) => void selectObject(id)}
        mayReorder={rights.may("objects.reorder")}
        orderMode={orderMode}
        onOrderMode={setOrderMode}
        orderStatus={orderStatus}
        onMove={(id, d) => void move(id, d)}
        onDrop={(a, b, lower) => void drop(a, b, lower)}
        mayCreate={rights.may("objects.create")}
        onImport={openImport}
        onAdd={() => setNewOpen(true)}
      />
      <section className="objects-ws__main" aria-label="Объект">
        {listError ? (
          <Alert
            type="warning"
            message={listError}
            action={<Button onClick={() => void list.load()}>Повторить</Button>}
          />
        ) : null}
        {notice ? <Alert type={notice.kind} message={notice.text} role="status" /> : null}
        {!loaded && !listError ? <p>Загрузка…</p> : null}
        {loaded && objects.length === 0 ? <CenteredMessage title="Объектов нет" text="Добавьте объект." /> : null}
        {loaded && objects.length > 0 && shownCount === 0 ? <p>Объекты не найдены</p> : null}
        {selected ? (
          <>
            <header className="objects-ws__head">
              <h2>{objectTitleOrPlaceholder(selected)}</h2>
              <Dropdown
                menu={{
                  items: menuItems,
                  onClick: ({ key }) => {
                    if (key === "open") navigate(`/cabinet/objects/view/?id=${encodeURIComponent(selected.id)}`);
                    else if (key === "up" || key === "down") void move(selected.id, key === "up" ? -1 : 1);
                    else if (key === "delete") removeObject(selected);
                  },
                }}
              >
                <Button aria-label="Действия с объектом">⋯</Button>
              </Dropdown>
            </header>
            <Tabs
              activeKey={tab}
              onChange={(key) => void switchTab(key)}
              items={[
                {
                  key: "structure",
                  label: "Структура и лифты",
                  children: (
                    <StructureTab
                      lifts={lifts}
                      loaded={liftsLoaded}
                      error={liftsError}
                      tree={tree}
                      onTree={setTree}
                      rights={{
                        create: rights.may("objects.lift.create"),
                        update: rights.may("objects.lift.update"),
                        remove: rights.may("objects.lift.delete"),
                      }}
                      onEditorDirty={setEditorDirty}
                      onSaveLift={saveLift}
                      onDeleteLift={removeLift}
                      onMoveLift={(lift, d) => void liftStore?.moveAfterSave(lift.id, d)}
                      onAddSeveral={() => setBulkOpen(true)}
                      mayDropEditor={mayDropEditor}
                    />
                  ),
                },
                {
                  key: "info",
                  label: "Сведения",
                  children: (
                    <InfoTab
                      form={form}
                      cities={places.cities}
                      districts={places.districts}
                      placesError={places.error}
                      mayUpdate={mayUpdate}
                      mayAddCity={rights.may("cities.manage")}
                      onCitiesChanged={async () => setPlaces(await loadPlaces())}
                      onOpenDistricts={() => navigate("/cabinet/company/districts")}
                    />
                  ),
                },
                {
                  key: "media",
                  label: "Фото и видео",
                  children: <MediaTab object={selected} mayUpdate={mayUpdate} onSaved={(o) => list.put(o)} />,
                },
                {
                  key: "location",
                  label: "Расположение",
                  children: (
                    <LocationTab
                      objectId={selected.id}
                      form={form}
                      mayUpdate={mayUpdate}
                      showYard={modules.includes("trips") && mayUpdate}
                      onOpenDistricts={() => navigate("/cabinet/company/districts")}
                    />
                  ),
                },
              ]}
            />
            <BulkLiftsDialog
              objectId={selected.id}
              open={bulkOpen}
              draft={bulkDraft}
              onDraft={setBulkDraft}
              onClose={() => setBulkOpen(false)}
              onAdded={lifted}
            />
          </>
        ) : null}
      </section>
      <NewObjectDialog
        open={newOpen}
        draft={newDraft}
        onDraft={setNewDraft}
        onClose={() => setNewOpen(false)}
        onCreated={created}
        onOpenExisting={(existing) => {
          setNewOpen(false);
          setNewDraft(EMPTY_NEW_OBJECT);
          if (objects.some((o) => o.id === existing.id)) setSelectedId(existing.id);
        }}
      />
    </div>
  );
};

const EMPTY_LIFTS = new ObjectLiftsStore("");

function useObjectFormFor(
  selected: ServiceObject | null,
  places: PlaceLists,
  areas: DistrictArea[],
  list: ObjectListStore,
) {
  const onSaved = useCallback((o: ServiceObject) => list.put(o), [list]);
  return useObjectForm(selected, places.districts ?? [], areas, onSaved);
}
