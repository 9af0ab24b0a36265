// The toast area of deferred actions: centred at the lower edge of the window, at most three
// toasts, each with "Отменить" while its action waits.
import { useStore } from "../store";
import { UNDO_LABEL, type DeferredActions } from "../format";
import { Button } from "antd";

export const TOAST_LIMIT = 3;

export function DeferredToasts(props: { actions: readonly DeferredActions[] }) {
  return (
    <div className="ui-toasts" role="region" aria-label="Уведомления">
      {props.actions.slice(0, TOAST_LIMIT).map((a, i) => (
        <DeferredToast key={i} actions={a} />
      ))}
    </div>
  );
}

function DeferredToast({ actions }: { actions: DeferredActions }) {
  const pending = useStore(actions.state, (s) => s.pending);
  if (!pending) return null;
  return (
    <div className="ui-toasts__toast" role="status">
      <span>{pending.message}</span>
      <Button size="small" type="link" onClick={() => actions.cancel(pending.id)}>
        {UNDO_LABEL}
      </Button>
    </div>
  );
}
