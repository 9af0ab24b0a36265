// The lift card's "Осмотры" tab: the lift's inspections, newest first, each opening its screen.
import { useEffect, useState } from "react";
import { useWorkspace } from "../../../core/cabinet";
import { Alert, Button, CenteredMessage, Spin, Tag } from "../../../core/ui";
import { inspectionsApi } from "./api";
import { LIST_FAILED } from "./store";
import { closedDescription, dayShortMonth, viewAddress, viewBadge, type InspectionRecord } from "./model";

export function LiftInspections(props: { objectId: string; liftId: string }) {
  const { navigate, url } = useWorkspace();
  const [records, setRecords] = useState<InspectionRecord[] | null>(null);
  const [error, setError] = useState("");
  const [reload, setReload] = useState(0);
  useEffect(() => {
    const controller = new AbortController();
    setError("");
    inspectionsApi.list({ liftIds: [props.liftId] }, controller.signal).then(
      (all) =>
        setRecords(
          [...all].sort((a, b) => (b.inspectedAt || b.plannedDate).localeCompare(a.inspectedAt || a.plannedDate)),
        ),
      () => !controller.signal.aborted && setError(LIST_FAILED),
    );
    return () => controller.abort();
  }, [props.liftId, reload]);
  if (error)
    return (
      <Alert
        type="error"
        showIcon
        title={error}
        action={
          <Button size="small" onClick={() => setReload((n) => n + 1)}>
            Повторить
          </Button>
        }
      />
    );
  if (records === null) return <Spin />;
  if (records.length === 0) return <CenteredMessage title="Осмотров еще не было" />;
  const here = new URL(url, "http://local");
  return (
    <ul className="jr-rows" aria-label="Осмотры лифта">
      {records.map((r) => (
        <li key={r.id} className="jr-row">
          <div className="jr-row__main">
            <a
              href={viewAddress(r.id, here.pathname + here.search)}
              onClick={(e) => {
                e.preventDefault();
                navigate(viewAddress(r.id, here.pathname + here.search));
              }}
            >
              {r.shortId ? `№${r.shortId}` : "Осмотр"} · {dayShortMonth(r.inspectedAt || r.plannedDate)}
            </a>
            <span>
              <Tag>{viewBadge(r)}</Tag>
            </span>
            <span>{closedDescription(r)}</span>
          </div>
        </li>
      ))}
    </ul>
  );
}
