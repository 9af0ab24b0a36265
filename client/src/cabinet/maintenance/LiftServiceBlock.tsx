// The lift card's "Обслуживание" block: the lift's annual month (a choice for planners), the
// cycle's source and the engineer pinned to its object. It reports the next service upwards.
import { useCallback, useEffect, useRef, useState } from "react";
import { Select, useNotices } from "../../core/ui";
import { maintenanceModule } from "./module";
import { usePerms } from "./perms";
import {
  INFO_TOAST_MS,
  SOURCE_LABELS,
  anchorToAnnualMonth,
  annualMonthToAnchor,
  maintenanceErrorMessage,
  monthTitle,
  regimeRule,
  today,
  type RegimeAsset,
} from "./model";

const MONTH_OPTIONS = Array.from({ length: 12 }, (_, i) => ({
  value: i + 1,
  label: monthTitle(`2000-${String(i + 1).padStart(2, "0")}`).split(" ")[0],
}));

export interface LiftServiceBlockProps {
  liftId: string;
  objectId: string;
  onNextService?: (next: { date: string | null; planName: string | null }) => void;
}

export function LiftServiceBlock(props: LiftServiceBlockProps) {
  const { api } = maintenanceModule();
  const { ready, perms } = usePerms();
  const notices = useNotices();
  const [asset, setAsset] = useState<RegimeAsset | null>(null);
  const [mechanic, setMechanic] = useState<string | null | undefined>(undefined);
  const [saving, setSaving] = useState(false);
  const generation = useRef(0);
  const { onNextService } = props;

  const load = useCallback(async () => {
    const g = ++generation.current;
    try {
      const answer = await api.regime(props.liftId);
      if (g !== generation.current) return;
      const found = answer.assets.find((a) => a.assetId === props.liftId) ?? null;
      setAsset(found);
      onNextService?.({ date: found?.nextDate ?? null, planName: found?.nextPlanName ?? null });
    } catch {
      if (g === generation.current) setAsset(null);
    }
  }, [api, props.liftId, onNextService]);

  useEffect(() => {
    void load();
    const loads = generation;
    let live = true;
    api
      .assignment([props.objectId])
      .then((rows) => live && setMechanic(rows[0]?.mechanic?.name ?? null))
      .catch(() => live && setMechanic(null));
    return () => {
      live = false;
      loads.current++;
    };
  }, [api, load, props.objectId]);

  const mayPlan = ready && perms.includes("maintenance.plan");
  const month = asset?.anchorDate ? anchorToAnnualMonth(asset.anchorDate) : null;
  const change = async (m: number) => {
    if (saving || m === month) return;
    setSaving(true);
    try {
      const rule = regimeRule({ assetIds: [props.liftId] }, annualMonthToAnchor(m, today()), {
        source: "lift",
        dayRule: asset?.dayRule ?? { avoidWeekend: true },
      });
      const result = await api.applyRegime(rule);
      if (result.assets === 0)
        void notices.message.info({ content: "Месяц не изменен", duration: INFO_TOAST_MS / 1000 });
      await load();
    } catch (error) {
      void notices.message.error({
        content: maintenanceErrorMessage(error, "Не удалось изменить месяц"),
        duration: INFO_TOAST_MS / 1000,
      });
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="mt-service" aria-label="Обслуживание">
      <h3>Обслуживание</h3>
      <dl className="mt-rows">
        <dt>Месяц ТО-12</dt>
        <dd>
          {mayPlan ? (
            <Select
              aria-label="Месяц ТО-12"
              placeholder="Не задан"
              value={month}
              disabled={saving}
              options={MONTH_OPTIONS}
              onChange={(m: number) => void change(m)}
              style={{ minWidth: 160 }}
            />
          ) : month ? (
            MONTH_OPTIONS[month - 1].label
          ) : (
            "Не задан"
          )}
        </dd>
        <dt>Правило цикла</dt>
        <dd>{asset ? (SOURCE_LABELS[asset.source] ?? asset.source) : "—"}</dd>
        <dt>Механик</dt>
        <dd>{mechanic === undefined ? "…" : (mechanic ?? "Не закреплен")}</dd>
      </dl>
    </section>
  );
}
