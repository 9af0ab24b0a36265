// The address field with suggestions: a 200 ms timer per change while focused, the latest answer
// only, arrows move the highlight, Enter picks, Escape closes; a street keeps the list open.
import { useEffect, useMemo, useRef, useState } from "react";
import { Input } from "../../../core/ui";
import { objectsApi, type AddressSuggestion } from "../api";
import { AddressSuggester, moveHighlight, pickText } from "../geo/suggest";

export interface AddressFieldProps {
  value: string;
  onChange: (text: string) => void;
  /** A house was picked. */
  onPick: (suggestion: AddressSuggestion) => void;
  lastPicked: string | null;
  onBlur?: () => void;
  disabled?: boolean;
  id?: string;
}

export function AddressField(props: AddressFieldProps) {
  const [items, setItems] = useState<AddressSuggestion[]>([]);
  const [highlight, setHighlight] = useState(-1);
  const [open, setOpen] = useState(false);
  const focused = useRef(false);
  const suggester = useMemo(
    () =>
      new AddressSuggester(
        (text, signal) => objectsApi.geoSuggest(text, signal),
        (list) => {
          setItems(list);
          setHighlight(-1);
          setOpen(list.length > 0);
        },
      ),
    [],
  );
  useEffect(() => () => suggester.cancel(), [suggester]);

  const change = (text: string) => {
    props.onChange(text);
    if (focused.current) suggester.changed(text, props.lastPicked);
  };

  const pick = (item: AddressSuggestion) => {
    const { text, house } = pickText(item);
    props.onChange(text);
    if (house) {
      suggester.cancel();
      setOpen(false);
      setItems([]);
      props.onPick(item);
    } else {
      suggester.changed(text, null);
    }
  };

  return (
    <div className="objects-ws__address">
      <Input
        id={props.id}
        value={props.value}
        disabled={props.disabled}
        placeholder="Город, улица, дом"
        role="combobox"
        aria-expanded={open}
        aria-autocomplete="list"
        onFocus={() => (focused.current = true)}
        onBlur={() => {
          focused.current = false;
          // After a click on an entry has been handled.
          setTimeout(() => setOpen(false), 150);
          props.onBlur?.();
        }}
        onChange={(e) => change(e.target.value)}
        onKeyDown={(e) => {
          if (!open) return;
          if (e.key === "ArrowDown" || e.key === "ArrowUp") {
            e.preventDefault();
            setHighlight((h) => moveHighlight(h, items.length, e.key === "ArrowDown" ? 1 : -1));
          } else if (e.key === "Enter" && highlight >= 0 && items[highlight]) {
            e.preventDefault();
            pick(items[highlight]);
          } else if (e.key === "Escape") {
            setOpen(false);
          }
        }}
      />
      {open ? (
        <ul className="objects-ws__suggestions" role="listbox" aria-label="Подсказки адреса">
          {items.map((item, index) => (
            <li
              key={item.value + index}
              role="option"
              aria-selected={index === highlight}
              className={index === highlight ? "is-active" : undefined}
              onMouseDown={(e) => {
                e.preventDefault();
                pick(item);
              }}
            >
              {item.value}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
