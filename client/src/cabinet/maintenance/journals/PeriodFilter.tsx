// The journal lists' filter bar: period, object (when there is more than one), the screen's extra
// fields, the chips of what narrows the list and "Сбросить".
import type { ReactNode } from "react";
import { Button, Select, Tag } from "../../../core/ui";
import {
  addressReset,
  addressWith,
  addressWithPeriod,
  parseFilterPeriod,
  periodChips,
  periodChoices,
  periodValue,
  type FilterChip,
} from "./period";

export interface PeriodFilterProps {
  url: string;
  navigate: (address: string, replace?: boolean) => void;
  objects?: readonly { id: string; title: string }[];
  /** Leave the period out (lists that are not by period). */
  withoutPeriod?: boolean;
  extra?: ReactNode;
  extraChips?: readonly FilterChip[];
  /** Query keys of the extra fields, cleared by "Сбросить". */
  extraKeys?: readonly string[];
  now?: () => Date;
}

export function PeriodFilter(props: PeriodFilterProps) {
  const now = props.now?.() ?? new Date();
  const query = new URL(props.url, "http://local").searchParams;
  const period = parseFilterPeriod(query.get("filterPeriod"), now);
  const objectId = query.get("object");
  const objects = props.objects ?? [];
  const objectTitle = objects.find((o) => o.id === objectId)?.title ?? (objectId ? "Объект" : null);
  const chips = periodChips(props.withoutPeriod ? { year: now.getFullYear(), month: null } : period, {
    objectTitle,
    extra: props.extraChips,
    now,
  });
  const go = (address: string) => props.navigate(address, true);
  return (
    <div className="jr-filter" role="group" aria-label="Фильтр">
      <div className="jr-filter__fields">
        {props.withoutPeriod ? null : (
          <Select
            aria-label="Период"
            value={periodValue(period)}
            options={periodChoices(period, now)}
            onChange={(v: string) => go(addressWithPeriod(props.url, v, now))}
          />
        )}
        {objects.length > 1 ? (
          <Select
            aria-label="Объект"
            placeholder="Все объекты"
            allowClear
            showSearch={{ optionFilterProp: "label" }}
            value={objectId ?? undefined}
            options={objects.map((o) => ({ value: o.id, label: o.title }))}
            onChange={(v: string | undefined) => go(addressWith(props.url, "object", v ?? null))}
          />
        ) : null}
        {props.extra}
      </div>
      {chips.length > 0 || query.get("q") ? (
        <div className="jr-filter__chips">
          {chips.map((c) => (
            <Tag key={c.key}>{c.label}</Tag>
          ))}
          <Button size="small" type="link" onClick={() => go(addressReset(props.url, props.extraKeys))}>
            Сбросить
          </Button>
        </div>
      ) : null}
    </div>
  );
}
