// The full pages of the object card and the lift card; the lift card keeps its tab in the address.
import type { CabinetScreen } from "../../../core/cabinet";
import { Alert } from "../../../core/ui";
import { LiftCard } from "./LiftCard";
import { ObjectCard } from "./ObjectCard";

const param = (url: string, name: string) => new URL(url, "http://x").searchParams.get(name) ?? "";

export const ObjectCardPage: CabinetScreen = ({ url, navigate }) => {
  const id = param(url, "id");
  if (!id) return <Alert type="warning" showIcon title="Объект не найден." />;
  return (
    <ObjectCard
      key={id}
      objectId={id}
      navigate={navigate}
      onOpenLift={(liftId) =>
        navigate(`/cabinet/objects/lift/?id=${encodeURIComponent(id)}&liftId=${encodeURIComponent(liftId)}`)
      }
    />
  );
};

export function liftPageAddress(objectId: string, liftId: string, tab?: string): string {
  const params = new URLSearchParams({ id: objectId, liftId });
  if (tab && tab !== "passport") params.set("tab", tab);
  return `/cabinet/objects/lift/?${params.toString()}`;
}

export const LiftCardPage: CabinetScreen = ({ url, navigate }) => {
  const id = param(url, "id");
  const liftId = param(url, "liftId");
  if (!id || !liftId) return <Alert type="warning" showIcon title="Лифт не найден." />;
  return (
    <LiftCard
      key={`${id}|${liftId}`}
      objectId={id}
      liftId={liftId}
      tab={param(url, "tab") || "passport"}
      onTab={(tab) => navigate(liftPageAddress(id, liftId, tab), true)}
      navigate={navigate}
    />
  );
};
