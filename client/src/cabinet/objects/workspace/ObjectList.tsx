// The workspace's list of objects: search, selection, and the order mode (grip drag with the
// half rule, the grip's menu, Alt and the arrow keys).
import { useState, type DragEvent, type KeyboardEvent } from "react";
import { Button, Dropdown, Input } from "../../../core/ui";
import { liftCountText, objectLiftTotal, objectTitleOrPlaceholder, type ServiceObject } from "../model";

export function matchesObject(object: ServiceObject, query: string): boolean {
  const needle = query.trim().toLocaleLowerCase("ru-RU");
  if (!needle) return true;
  return [object.title, object.address ?? ""].some((t) => t.toLocaleLowerCase("ru-RU").includes(needle));
}

export interface ObjectListProps {
  objects: ServiceObject[];
  selectedId: string | null;
  query: string;
  onQuery: (q: string) => void;
  onSelect: (id: string) => void;
  mayReorder: boolean;
  orderMode: boolean;
  onOrderMode: (on: boolean) => void;
  orderStatus: string;
  onMove: (id: string, delta: -1 | 1) => void;
  onDrop: (dragged: string, target: string, lowerHalf: boolean) => void;
  mayCreate: boolean;
  onImport: () => void;
  onAdd: () => void;
}

export function ObjectList(props: ObjectListProps) {
  const [dragged, setDragged] = useState<string | null>(null);
  const shown = props.objects.filter((o) => matchesObject(o, props.query));
  const ordering = props.orderMode && props.mayReorder && props.query.trim() === "";

  const onDragOver = (event: DragEvent<HTMLElement>) => {
    if (dragged) event.preventDefault();
  };
  const onDropRow = (event: DragEvent<HTMLElement>, target: string) => {
    event.preventDefault();
    const rect = event.currentTarget.getBoundingClientRect();
    const lower = event.clientY > rect.top + rect.height / 2;
    if (dragged && dragged !== target) props.onDrop(dragged, target, lower);
    setDragged(null);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLElement>, id: string) => {
    if (!ordering || !event.altKey) return;
    if (event.key === "ArrowUp" || event.key === "ArrowDown") {
      event.preventDefault();
      props.onMove(id, event.key === "ArrowUp" ? -1 : 1);
    }
  };

  return (
    <aside className="objects-ws__list" aria-label="Объекты">
      <div className="objects-ws__list-tools">
        <Input
          allowClear
          placeholder="Название или адрес"
          aria-label="Название или адрес"
          value={props.query}
          onChange={(e) => props.onQuery(e.target.value)}
        />
        <div className="objects-ws__list-actions">
          {props.mayCreate ? <Button onClick={props.onImport}>Импорт</Button> : null}
          {props.mayCreate ? (
            <Button type="primary" onClick={props.onAdd}>
              Добавить объект
            </Button>
          ) : null}
          {props.mayReorder && props.query.trim() === "" ? (
            <Button onClick={() => props.onOrderMode(!props.orderMode)}>
              {props.orderMode ? "Готово" : "Порядок"}
            </Button>
          ) : null}
        </div>
        {props.orderStatus ? (
          <div className="objects-ws__status" role="status">
            {props.orderStatus}
          </div>
        ) : null}
      </div>
      <ul className="objects-ws__rows" role="listbox" aria-label="Список объектов">
        {shown.map((object) => (
          <li
            key={object.id}
            role="option"
            aria-selected={object.id === props.selectedId}
            tabIndex={0}
            className={"objects-ws__row" + (object.id === props.selectedId ? " is-selected" : "")}
            onClick={() => props.onSelect(object.id)}
            onKeyDown={(e) => {
              if (e.key === "Enter") props.onSelect(object.id);
              onKeyDown(e, object.id);
            }}
            onDragOver={ordering ? onDragOver : undefined}
            onDrop={ordering ? (e) => onDropRow(e, object.id) : undefined}
          >
            {ordering ? (
              <Dropdown
                trigger={["contextMenu", "click"]}
                menu={{
                  items: [
                    { key: "up", label: "Переместить выше" },
                    { key: "down", label: "Переместить ниже" },
                  ],
                  onClick: ({ key }) => props.onMove(object.id, key === "up" ? -1 : 1),
                }}
              >
                <span
                  className="objects-ws__grip"
                  role="button"
                  aria-label="Переместить"
                  draggable
                  onDragStart={(e) => {
                    e.dataTransfer.effectAllowed = "move";
                    e.dataTransfer.setData("text/plain", object.id);
                    setDragged(object.id);
                  }}
                  onDragEnd={() => setDragged(null)}
                  onClick={(e) => e.stopPropagation()}
                >
                  ⠿
                </span>
              </Dropdown>
            ) : null}
            <span className="objects-ws__row-text">
              <strong>{objectTitleOrPlaceholder(object)}</strong>
              <small>{object.address || "Адрес не указан"}</small>
              <small>{objectLiftTotal(object) === 0 ? "Лифтов нет" : liftCountText(objectLiftTotal(object))}</small>
            </span>
          </li>
        ))}
      </ul>
    </aside>
  );
}
