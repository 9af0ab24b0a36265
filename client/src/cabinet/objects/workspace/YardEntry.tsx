// "Въезд во двор": the house and the yard entry on a map at zoom 17, joined by a dashed line.
// Dropping the house writes its point into the coordinates (6 decimals); dropping the entry
// stores it; after a refused change the markers go back to the stored point.
import { useEffect, useMemo, useState } from "react";
import { isAbortError } from "../../../core/api";
import { MapView, type MapMarker } from "../../../core/map";
import { Alert, Button } from "../../../core/ui";
import {
  ACCESS_LOAD_FAILED,
  ACCESS_NO_HOUSE,
  ACCESS_SAVE_FAILED,
  ACCESS_TOO_FAR,
  accessNote,
  hasAccessPoint,
  tripsApi,
  type AccessPoint,
} from "../../tickets/trips";
import { markerText } from "../geo/coordinates";

export interface YardEntryProps {
  objectId: string;
  house: { lat: number; lon: number } | null;
  onHouseMoved: (lat: string, lon: string) => void;
  theme?: "light" | "dark";
}

function statusOf(error: unknown): number {
  return typeof error === "object" && error !== null && "status" in error
    ? Number((error as { status: unknown }).status)
    : 0;
}
function codeOf(error: unknown): string {
  return typeof error === "object" && error !== null && "code" in error
    ? String((error as { code: unknown }).code)
    : "";
}

export function accessSaveText(error: unknown): string {
  if (statusOf(error) === 400) return ACCESS_TOO_FAR;
  const message = error instanceof Error ? error.message : "";
  return message && !/^Ошибка запроса/.test(message) ? message : ACCESS_SAVE_FAILED;
}

export function YardEntry(props: YardEntryProps) {
  const { objectId, house } = props;
  const [point, setPoint] = useState<AccessPoint | null>(null);
  const [hidden, setHidden] = useState(false);
  const [loadError, setLoadError] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState<"" | "save" | "reset">("");
  const [resetKey, setResetKey] = useState(0);

  useEffect(() => {
    const abort = new AbortController();
    setPoint(null);
    setHidden(false);
    setLoadError("");
    setError("");
    tripsApi.access(objectId, abort.signal).then(
      (answer) => !abort.signal.aborted && setPoint(answer),
      (failure) => {
        if (abort.signal.aborted || isAbortError(failure)) return;
        if (statusOf(failure) === 403 && codeOf(failure) === "module_disabled") setHidden(true);
        else setLoadError(ACCESS_LOAD_FAILED);
      },
    );
    return () => abort.abort();
  }, [objectId]);

  const place = async (lng: number, lat: number) => {
    setBusy("save");
    setError("");
    try {
      setPoint(await tripsApi.setAccess(objectId, lat, lng));
    } catch (failure) {
      setError(accessSaveText(failure));
      setResetKey((k) => k + 1);
    } finally {
      setBusy("");
    }
  };

  const reset = async () => {
    setBusy("reset");
    setError("");
    try {
      setPoint(await tripsApi.resetAccess(objectId));
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : ACCESS_SAVE_FAILED);
      setResetKey((k) => k + 1);
    } finally {
      setBusy("");
    }
  };

  const markers = useMemo<MapMarker[]>(() => {
    if (!house) return [];
    const list: MapMarker[] = [
      {
        id: "house",
        lng: house.lon,
        lat: house.lat,
        label: "Дом",
        title: "Дом — перетащите, чтобы поправить координаты",
        color: "#cf1322",
        draggable: true,
        onDrop: (lng, lat) => props.onHouseMoved(markerText(lat), markerText(lng)),
      },
    ];
    if (point && hasAccessPoint(point)) {
      list.push({
        id: "entry",
        lng: point.lng,
        lat: point.lat,
        label: "Въезд",
        title: "Въезд во двор — перетащите на место",
        color: "#1677ff",
        draggable: true,
        onDrop: (lng, lat) => void place(lng, lat),
      });
    }
    return list;
    // place and onHouseMoved read the latest state through the marker's own record
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [house?.lat, house?.lon, point, resetKey]);

  if (hidden) return null;
  return (
    <section className="objects-ws__yard" aria-label="Въезд во двор">
      <h3>Въезд во двор</h3>
      {loadError ? <Alert type="error" message={loadError} /> : null}
      {!house ? (
        <p>{ACCESS_NO_HOUSE}</p>
      ) : point ? (
        <>
          <MapView
            center={[house.lon, house.lat]}
            zoom={17}
            markers={markers}
            resetKey={resetKey}
            theme={props.theme}
            dashed={
              hasAccessPoint(point)
                ? [
                    [house.lon, house.lat],
                    [point.lng, point.lat],
                  ]
                : null
            }
            onClick={(lng, lat) => {
              if (!hasAccessPoint(point) && !busy) void place(lng, lat);
            }}
          />
          <p className="objects-ws__note">{accessNote(point)}</p>
          {point.source === "manual" ? (
            <div>
              <Button disabled={busy !== ""} onClick={() => void reset()}>
                {busy === "reset" ? "Сброс…" : "Сбросить к автоматической"}
              </Button>
            </div>
          ) : null}
        </>
      ) : null}
      {error ? <Alert type="error" message={error} role="alert" /> : null}
    </section>
  );
}
