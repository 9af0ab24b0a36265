// The wiring of the inspection list: the address's filter, the loads (list and due inspections),
// the objects and lifts for the filter and the dialogs, rights and the open and closed items.
import { useEffect, useMemo, useState } from "react";
import { useAccount } from "../../../core/accounts";
import { useStore } from "../../../core/store";
import { liftsApi, type Lift, type ServiceObject } from "../../objects";
import { today as localToday } from "../model";
import { maintenanceModule } from "../module";
import { useChangeNotices } from "../notices";
import { usePerms } from "../perms";
import { parseFilterPeriod, periodRange } from "../journals";
import {
  closedItems,
  closedMatches,
  inspectionRights,
  isOverdue,
  listMode,
  monthsToLoad,
  openItems,
  openMatches,
  type InspectionRecord,
  type ListMode,
  type OpenItem,
} from "./model";
import { InspectionListStore } from "./store";

const INSPECTION_NOTICES = ["inspections"];

export function useInspectionList(url: string, journal: boolean) {
  const query = new URL(url, "http://local").searchParams;
  const period = parseFilterPeriod(query.get("filterPeriod"));
  const range = periodRange(period);
  const objectId = query.get("object") || undefined;
  const search = query.get("q") ?? "";
  const mode: ListMode = listMode(query.get("mode"), journal);
  const { ready, perms } = usePerms();
  const rights = inspectionRights(ready, perms);
  const me = useAccount((s) => (s.user ? String(s.user.id) : null));
  const todayDate = localToday();

  const [store] = useState(() => new InspectionListStore());
  const state = useStore(store, (s) => s);
  const [reload, setReload] = useState(0);
  const [objects, setObjects] = useState<ServiceObject[]>([]);
  const [lifts, setLifts] = useState<Lift[]>([]);

  const monthsKey = monthsToLoad(period, todayDate).join(",");
  useEffect(() => {
    void store.load(
      { from: range.from, to: range.to, objectId, byPeriod: !journal },
      monthsKey ? monthsKey.split(",") : [],
    );
  }, [store, range.from, range.to, objectId, journal, monthsKey, reload]);
  useEffect(() => () => store.dispose(), [store]);
  // Another user's change of the inspections reloads the list.
  useChangeNotices(INSPECTION_NOTICES, () => setReload((n) => n + 1));

  useEffect(() => {
    const controller = new AbortController();
    maintenanceModule()
      .objects(controller.signal)
      .then(setObjects, () => undefined);
    liftsApi.list(null, controller.signal).then(setLifts, () => undefined);
    return () => controller.abort();
  }, []);

  const open = useMemo(() => openItems(state.records, state.occurrences), [state.records, state.occurrences]);
  const titles = useMemo(() => new Map(objects.map((o) => [o.id, o])), [objects]);
  const withTitles = (item: OpenItem): OpenItem => {
    const o = titles.get(item.objectId);
    return o
      ? { ...item, objectTitle: item.objectTitle || o.title, objectAddress: item.objectAddress || (o.address ?? "") }
      : item;
  };
  const openShown = open
    .map(withTitles)
    .filter((i) => openMatches(i, search))
    .filter((i) =>
      mode === "overdue"
        ? isOverdue(i.period, todayDate)
        : mode === "planned"
          ? !isOverdue(i.period, todayDate)
          : false,
    );
  const closed = closedItems(state.records, mode === "transcribed").filter((r) => closedMatches(r, search));
  const closedShown: InspectionRecord[] = mode === "done" || mode === "transcribed" ? closed : [];
  const transcribedCount = closedItems(state.records, true).length;

  return {
    query,
    period,
    range,
    objectId,
    search,
    mode,
    rights,
    me,
    state,
    objects,
    lifts,
    openAll: open,
    openShown,
    closedShown,
    transcribedCount,
    refresh: () => setReload((n) => n + 1),
  };
}
