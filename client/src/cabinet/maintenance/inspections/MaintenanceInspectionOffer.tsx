// After a maintenance record is completed on its own screen: the offer to close the lift's
// inspection of the same period with the same visit. No offer when none is found or the search
// fails.
import { useEffect, useState } from "react";
import { MaintenanceOffer } from "./dialogs";
import { inspectionErrorMessage, type InspectionTarget } from "./model";
import { closeWithMaintenance, findLiftInspection } from "./store";

export interface MaintenanceInspectionOfferProps {
  /** The completed maintenance record, or null while none was completed. */
  maintenanceId: string | null;
  liftId: string;
  objectId: string;
  period: string;
  onClosed?: () => void;
}

export function MaintenanceInspectionOffer(props: MaintenanceInspectionOfferProps) {
  const [target, setTarget] = useState<InspectionTarget | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const { maintenanceId, liftId, objectId, period } = props;
  useEffect(() => {
    let live = true;
    setTarget(null);
    setError("");
    if (!maintenanceId) return;
    void findLiftInspection(liftId, objectId, period).then((found) => live && setTarget(found));
    return () => {
      live = false;
    };
  }, [maintenanceId, liftId, objectId, period]);
  return (
    <MaintenanceOffer
      open={target !== null && !!maintenanceId}
      busy={busy}
      error={error}
      onClose={() => setTarget(null)}
      onConfirm={() => {
        if (!target || !maintenanceId) return;
        setBusy(true);
        setError("");
        closeWithMaintenance(target, maintenanceId).then(
          () => {
            setBusy(false);
            setTarget(null);
            props.onClosed?.();
          },
          (e: unknown) => {
            setBusy(false);
            setError(inspectionErrorMessage(e));
          },
        );
      }}
    />
  );
}
