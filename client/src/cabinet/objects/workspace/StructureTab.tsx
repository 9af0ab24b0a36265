// "Структура и лифты": the tree of entrances and lifts with its search, the inline lift editor,
// "Добавить лифт" (also per entrance) and "Добавить несколько".
import { Alert, Button, Input } from "../../../core/ui";
import { displayNumber, liftTitle, type Lift, type LiftDraft } from "../model";
import { LiftEditor } from "./LiftEditor";
import { entranceGroups, liftMatches, type TreeState } from "./structure";

export interface StructureTabProps {
  lifts: Lift[];
  loaded: boolean;
  error: string;
  tree: TreeState;
  onTree: (tree: TreeState) => void;
  rights: { create: boolean; update: boolean; remove: boolean };
  onEditorDirty: (dirty: boolean) => void;
  onSaveLift: (liftId: string | null, draft: LiftDraft) => Promise<{ saved: Lift | null; error: string }>;
  onDeleteLift: (lift: Lift) => void;
  onMoveLift: (lift: Lift, delta: -1 | 1) => void;
  onAddSeveral: () => void;
  /** Asks before the editor's input is dropped; true when it may go. */
  mayDropEditor: () => Promise<boolean>;
}

export function StructureTab(props: StructureTabProps) {
  const { tree, lifts } = props;
  const searching = tree.search.trim() !== "";
  const shown = lifts.filter((l) => liftMatches(l, tree.search));
  const groups = entranceGroups(shown);
  const select = async (selected: string) => {
    if (selected === tree.selected) return;
    if (!(await props.mayDropEditor())) return;
    props.onTree({ ...tree, selected });
  };
  const toggle = (key: string) =>
    props.onTree({
      ...tree,
      expanded: tree.expanded.includes(key) ? tree.expanded.filter((k) => k !== key) : [...tree.expanded, key],
    });

  const selectedLift = tree.selected.startsWith("lift:")
    ? (lifts.find((l) => l.id === tree.selected.slice(5)) ?? null)
    : null;
  const newEntrance = tree.selected.startsWith("new:") ? tree.selected.slice(4) : null;

  return (
    <div className="objects-ws__structure">
      <div className="objects-ws__tree-pane">
        <Input
          allowClear
          placeholder="Модель, номер или подъезд"
          aria-label="Модель, номер или подъезд"
          value={tree.search}
          onChange={(e) => props.onTree({ ...tree, search: e.target.value })}
        />
        <div className="objects-ws__list-actions">
          {props.rights.create ? <Button onClick={() => void select("new:")}>Добавить лифт</Button> : null}
          {props.rights.create ? <Button onClick={props.onAddSeveral}>Добавить несколько</Button> : null}
        </div>
        {props.error ? <Alert type="error" message={props.error} /> : null}
        <ul role="tree" aria-label="Все оборудование" className="objects-ws__tree">
          <li role="treeitem" aria-selected={tree.selected === "all"} aria-expanded>
            <button type="button" className="objects-ws__node" onClick={() => void select("all")}>
              Все оборудование
            </button>
            <ul role="group">
              {groups.map((group) => {
                const open = searching || tree.expanded.includes(group.key);
                return (
                  <li
                    key={group.key}
                    role="treeitem"
                    aria-expanded={open}
                    aria-selected={tree.selected === "entrance:" + group.key}
                  >
                    <button
                      type="button"
                      className="objects-ws__twisty"
                      aria-label={open ? "Свернуть" : "Развернуть"}
                      onClick={() => toggle(group.key)}
                    >
                      {open ? "▾" : "▸"}
                    </button>
                    <button
                      type="button"
                      className="objects-ws__node"
                      onClick={() => void select("entrance:" + group.key)}
                    >
                      {group.label}
                    </button>
                    {props.rights.create ? (
                      <Button size="small" type="link" onClick={() => void select("new:" + group.key)}>
                        Добавить лифт
                      </Button>
                    ) : null}
                    {open ? (
                      <ul role="group">
                        {group.lifts.map((lift) => (
                          <li key={lift.id} role="treeitem" aria-selected={tree.selected === "lift:" + lift.id}>
                            <button
                              type="button"
                              className={
                                "objects-ws__node" + (tree.selected === "lift:" + lift.id ? " is-selected" : "")
                              }
                              onClick={() => void select("lift:" + lift.id)}
                            >
                              {liftTitle(lift)}
                              {displayNumber(lift) ? ` · № ${displayNumber(lift)}` : ""}
                            </button>
                          </li>
                        ))}
                      </ul>
                    ) : null}
                  </li>
                );
              })}
            </ul>
          </li>
        </ul>
      </div>
      <div className="objects-ws__editor-pane">
        {props.loaded && lifts.length === 0 && newEntrance === null ? (
          <div className="objects-ws__empty">
            <strong>Лифтов пока нет</strong>
            <p>Добавьте оборудование вручную или импортируйте таблицу.</p>
          </div>
        ) : selectedLift || newEntrance !== null ? (
          <LiftEditor
            lift={selectedLift}
            entrance={newEntrance ?? ""}
            mayEdit={selectedLift ? props.rights.update : props.rights.create}
            mayDelete={props.rights.remove}
            mayMove={props.rights.update}
            onDirty={props.onEditorDirty}
            onSave={async (draft) => {
              const result = await props.onSaveLift(selectedLift?.id ?? null, draft);
              if (result.saved && !selectedLift) props.onTree({ ...tree, selected: "lift:" + result.saved.id });
              return result;
            }}
            onDelete={props.onDeleteLift}
            onMove={props.onMoveLift}
          />
        ) : (
          <p className="objects-ws__hint">Выберите лифт в дереве.</p>
        )}
      </div>
    </div>
  );
}
