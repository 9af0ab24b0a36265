// Search over the sections and the frequent pages ("Ctrl+K" or the "Поиск" button).
import { useEffect, useMemo, useState } from "react";
import { useStore } from "../store";
import { Input, Modal } from "../ui";
import { paletteEntries, type NavSection } from "./navigation";
import { useCabinetServices } from "./services";

export interface CommandPaletteProps {
  open: boolean;
  onClose: () => void;
  sections: readonly NavSection[];
  navigate: (address: string, replace?: boolean, fresh?: boolean) => void;
}

export function CommandPalette(props: CommandPaletteProps) {
  const { capabilities } = useCabinetServices();
  const ready = useStore(capabilities, (s) => s.ready);
  useStore(capabilities, (s) => s);
  const [query, setQuery] = useState("");
  const [cursor, setCursor] = useState(0);

  const entries = useMemo(
    () =>
      paletteEntries(
        props.sections,
        ready,
        (p) => capabilities.canNav(p),
        (m) => capabilities.has(m),
      ),
    // The snapshot's state decides canNav/has; `ready` and the sections change with it.
    [props.sections, ready, capabilities],
  );
  const needle = query.trim().toLocaleLowerCase("ru-RU");
  const shown = needle ? entries.filter((e) => e.label.toLocaleLowerCase("ru-RU").includes(needle)) : entries;

  useEffect(() => {
    if (!props.open) {
      setQuery("");
      setCursor(0);
    }
  }, [props.open]);

  const choose = (path: string) => {
    props.onClose();
    props.navigate(path + "/");
  };

  return (
    <Modal open={props.open} onCancel={props.onClose} footer={null} title="Поиск по кабинету" destroyOnHidden>
      <Input
        autoFocus
        placeholder="Раздел или действие"
        aria-label="Раздел или действие"
        value={query}
        onChange={(e) => {
          setQuery(e.target.value);
          setCursor(0);
        }}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown") setCursor((c) => Math.min(c + 1, shown.length - 1));
          else if (e.key === "ArrowUp") setCursor((c) => Math.max(c - 1, 0));
          else if (e.key === "Enter" && shown[cursor]) choose(shown[cursor].path);
        }}
      />
      <ul className="cabinet-palette" role="listbox" aria-label="Найденные разделы">
        {shown.map((entry, i) => (
          <li
            key={entry.path + entry.label}
            role="option"
            aria-selected={i === cursor}
            className={"cabinet-palette__item" + (i === cursor ? " cabinet-palette__item--current" : "")}
            onMouseEnter={() => setCursor(i)}
            onClick={() => choose(entry.path)}
          >
            {entry.label}
          </li>
        ))}
        {shown.length === 0 ? <li className="cabinet-palette__empty">Ничего не найдено</li> : null}
      </ul>
    </Modal>
  );
}
