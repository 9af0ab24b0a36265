// The object form of the workspace ("Сведения" and "Расположение" share it): the draft, the
// picked suggestion, the coordinate rules, geocoding, the district by coordinates and saving.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { objectsApi, type AddressSuggestion, type GeocoderHit } from "../api";
import { OBJECT_FAILURES, failureText } from "../errors";
import { type District, type ServiceObject } from "../model";
import { buildUpdateBody, type ObjectDraft, type PickedSuggestion } from "../objectForm";
import { GEOCODE_NONE, GEOCODER_DOWN, NOTICE_MS, validPoint } from "../geo/coordinates";
import { districtVerdict, type DistrictArea, type DistrictNote } from "../geo/districts";

export function draftOf(object: ServiceObject): ObjectDraft {
  return {
    title: object.title ?? "",
    address: object.address ?? "",
    buildingsCount: object.buildingsCount ? String(object.buildingsCount) : "",
    entrancesCount: object.entrancesCount ? String(object.entrancesCount) : "",
    lat: object.lat === null || object.lat === undefined ? "" : String(object.lat),
    lon: object.lon === null || object.lon === undefined ? "" : String(object.lon),
    cityId: object.cityId ?? null,
    districtId: object.districtId ?? null,
  };
}

function sameDraft(a: ObjectDraft, b: ObjectDraft): boolean {
  return (Object.keys(a) as Array<keyof ObjectDraft>).every((k) => (a[k] ?? "") === (b[k] ?? ""));
}

export type SaveState = "idle" | "saving" | "dirty" | "saved" | "stored";

export function saveBarText(state: SaveState): string {
  switch (state) {
    case "saving":
      return "Сохранение объекта…";
    case "dirty":
      return "Изменения объекта не сохранены";
    case "saved":
      return "Изменения объекта сохранены";
    default:
      return "Данные объекта сохранены";
  }
}

export interface ObjectForm {
  draft: ObjectDraft;
  dirty: boolean;
  saveState: SaveState;
  error: string;
  notice: string;
  geocoding: boolean;
  hits: GeocoderHit[] | null;
  geocodedLabel: string | null;
  districtNote: DistrictNote;
  picked: PickedSuggestion | null;
  set: (patch: Partial<ObjectDraft>) => void;
  setCoordinates: (lat: string, lon: string) => void;
  pickSuggestion: (s: AddressSuggestion) => void;
  addressLeft: () => void;
  geocode: () => Promise<void>;
  chooseHit: (hit: GeocoderHit | null) => void;
  save: () => Promise<ServiceObject | null>;
  reset: () => void;
}

export function useObjectForm(
  object: ServiceObject | null,
  districts: District[],
  areas: DistrictArea[],
  onSaved: (object: ServiceObject) => void,
): ObjectForm {
  const [base, setBase] = useState<ObjectDraft | null>(object ? draftOf(object) : null);
  const [draft, setDraft] = useState<ObjectDraft>(() => (object ? draftOf(object) : draftOf({} as ServiceObject)));
  const [picked, setPicked] = useState<PickedSuggestion | null>(null);
  const [userChanged, setUserChanged] = useState(false);
  const [saveState, setSaveState] = useState<SaveState>("idle");
  const [error, setError] = useState("");
  const [notice, setNotice] = useState("");
  const [geocoding, setGeocoding] = useState(false);
  const [hits, setHits] = useState<GeocoderHit[] | null>(null);
  // The label of the geocoder hit the coordinates came from, and the text last geocoded.
  const [geocoded, setGeocoded] = useState<{ address: string; label: string } | null>(null);
  const [lastGeocoded, setLastGeocoded] = useState<string | null>(null);
  const [pointFrom, setPointFrom] = useState<string | null>(null);
  const objectId = object?.id ?? null;
  const draftRef = useRef(draft);
  draftRef.current = draft;

  // A new object in the form starts from its stored record.
  useEffect(() => {
    if (!object) return;
    const fresh = draftOf(object);
    setBase(fresh);
    setDraft(fresh);
    setPicked(null);
    setUserChanged(false);
    setSaveState("idle");
    setError("");
    setHits(null);
    setGeocoded(null);
    setLastGeocoded(null);
    setPointFrom(null);
    // Only a different object resets the form; the record's own updates come through save.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [objectId]);

  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(""), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  const dirty = !!base && !sameDraft(base, draft);

  const set = useCallback((patch: Partial<ObjectDraft>) => {
    setDraft((d) => ({ ...d, ...patch }));
    setSaveState("dirty");
  }, []);

  const setCoordinates = useCallback(
    (lat: string, lon: string) => {
      set({ lat, lon });
      setUserChanged(true);
    },
    [set],
  );

  const pickSuggestion = useCallback(
    (s: AddressSuggestion) => {
      setPicked({ value: s.value, houseGuid: s.houseGuid ?? null, lat: s.lat, lon: s.lon, qcGeo: s.qcGeo });
      const d = draftRef.current;
      const trusted =
        typeof s.lat === "number" && typeof s.lon === "number" && typeof s.qcGeo === "number" && s.qcGeo <= 1;
      const already = validPoint(d.lat, d.lon) !== null && pointFrom === s.value;
      if (trusted && !already) {
        setCoordinates(String(s.lat), String(s.lon));
        setPointFrom(s.value);
        setGeocoded(null);
      }
    },
    [pointFrom, setCoordinates],
  );

  const applyHit = useCallback(
    (hit: GeocoderHit) => {
      setCoordinates(String(hit.lat), String(hit.lon));
      setGeocoded({ address: draftRef.current.address, label: hit.label });
    },
    [setCoordinates],
  );

  const geocode = useCallback(async () => {
    const text = draftRef.current.address.trim();
    if (!text) return;
    setGeocoding(true);
    setLastGeocoded(draftRef.current.address);
    try {
      const found = await objectsApi.geoGeocode(text);
      if (found.length === 0) setNotice(GEOCODE_NONE);
      else if (found.length === 1) applyHit(found[0]);
      else setHits(found);
    } catch (failure) {
      setNotice(failureText(failure, GEOCODER_DOWN));
    } finally {
      setGeocoding(false);
    }
  }, [applyHit]);

  const addressLeft = useCallback(() => {
    const d = draftRef.current;
    if (!d.address.trim() || validPoint(d.lat, d.lon)) return;
    if (lastGeocoded === d.address) return;
    void geocode();
  }, [geocode, lastGeocoded]);

  const chooseHit = useCallback(
    (hit: GeocoderHit | null) => {
      setHits(null);
      if (hit) applyHit(hit);
    },
    [applyHit],
  );

  // The district by coordinates.
  const point = validPoint(draft.lat, draft.lon);
  const verdict = useMemo(
    () =>
      districtVerdict({
        areas,
        districts,
        lat: point?.lat ?? null,
        lon: point?.lon ?? null,
        chosenId: draft.districtId,
        userChanged,
      }),
    [areas, districts, point?.lat, point?.lon, draft.districtId, userChanged],
  );
  useEffect(() => {
    if (verdict.choose) set({ districtId: verdict.choose });
  }, [verdict.choose, set]);

  const save = useCallback(async () => {
    if (!objectId) return null;
    const plan = buildUpdateBody(draftRef.current, picked);
    if (!plan.ok) {
      setError(plan.message);
      return null;
    }
    setError("");
    setSaveState("saving");
    try {
      const saved = await objectsApi.update(objectId, plan.body);
      const fresh = draftOf(saved);
      setBase(fresh);
      setDraft(fresh);
      setSaveState("saved");
      onSaved(saved);
      return saved;
    } catch (failure) {
      setSaveState("dirty");
      setError(failureText(failure, OBJECT_FAILURES.saveObject));
      return null;
    }
  }, [objectId, picked, onSaved]);

  const reset = useCallback(() => {
    if (base) setDraft(base);
    setSaveState("idle");
    setError("");
    setPicked(null);
    setUserChanged(false);
  }, [base]);

  const geocodedLabel = geocoded && geocoded.label && geocoded.label !== draft.address.trim() ? geocoded.label : null;

  return {
    draft,
    dirty,
    saveState: dirty ? (saveState === "saving" ? "saving" : "dirty") : saveState === "saved" ? "saved" : "idle",
    error,
    notice,
    geocoding,
    hits,
    geocodedLabel,
    districtNote: verdict.note,
    picked,
    set,
    setCoordinates,
    pickSuggestion,
    addressLeft,
    geocode,
    chooseHit,
    save,
    reset,
  };
}
