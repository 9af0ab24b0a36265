// A vector map with draggable markers and a dashed link between points, over the configured
// style (light or dark). Without WebGL2 a Russian notice takes the map's place; the screen's
// own fields stay usable. Rotation is off.
import { useEffect, useRef, useState } from "react";
import { mapStyleUrl } from "../config";
import { hasWebGL2, loadMapEngine, type MapEngine } from "./engine";

export const NO_WEBGL_TEXT = "Карта недоступна: нужна поддержка WebGL2. Координаты можно ввести вручную.";
export const MAP_FAILED_TEXT = "Не удалось загрузить карту.";

export interface MapMarker {
  id: string;
  lng: number;
  lat: number;
  /** Tooltip and accessible name. */
  title: string;
  label: string;
  color: string;
  draggable?: boolean;
  onDrop?: (lng: number, lat: number) => void;
}

export interface MapViewProps {
  center: [number, number];
  zoom: number;
  markers: MapMarker[];
  /** Two or more [lng, lat] points joined by a dashed line. */
  dashed?: Array<[number, number]> | null;
  onClick?: (lng: number, lat: number) => void;
  theme?: "light" | "dark";
  /** Raising it puts the markers back at the given positions (after a refused drop). */
  resetKey?: number;
  height?: number;
}

type Engine = MapEngine;
type MapInstance = InstanceType<Engine["Map"]>;
type MarkerInstance = InstanceType<Engine["Marker"]>;

const LINK_SOURCE = "orvex-link";

function linkData(points: Array<[number, number]> | null | undefined) {
  return {
    type: "FeatureCollection" as const,
    features:
      points && points.length >= 2
        ? [{ type: "Feature" as const, properties: {}, geometry: { type: "LineString" as const, coordinates: points } }]
        : [],
  };
}

function markerElement(marker: MapMarker): HTMLElement {
  const el = document.createElement("div");
  el.className = "orvex-map-marker";
  el.title = marker.title;
  el.setAttribute("aria-label", marker.title);
  el.setAttribute("role", "img");
  el.dataset.marker = marker.id;
  el.textContent = marker.label;
  el.style.cssText = `background:${marker.color};color:#fff;border-radius:12px;padding:2px 8px;font:600 12px/18px sans-serif;box-shadow:0 1px 4px rgba(0,0,0,.35);cursor:${marker.draggable ? "grab" : "default"};white-space:nowrap`;
  return el;
}

export function MapView(props: MapViewProps) {
  const box = useRef<HTMLDivElement>(null);
  const map = useRef<MapInstance | null>(null);
  const engine = useRef<Engine | null>(null);
  const markers = useRef(new Map<string, { instance: MarkerInstance; marker: MapMarker }>());
  const latest = useRef(props);
  latest.current = props;
  const [state, setState] = useState<"loading" | "ready" | "nowebgl" | "failed">(() =>
    hasWebGL2() ? "loading" : "nowebgl",
  );
  const theme = props.theme ?? "light";

  useEffect(() => {
    if (state === "nowebgl" || !box.current) return;
    let cancelled = false;
    let created: MapInstance | null = null;
    const placed = markers.current;
    loadMapEngine().then(
      (lib) => {
        if (cancelled || !box.current) return;
        engine.current = lib;
        try {
          created = new lib.Map({
            container: box.current,
            style: mapStyleUrl(theme),
            center: latest.current.center,
            zoom: latest.current.zoom,
            dragRotate: false,
            pitchWithRotate: false,
            touchPitch: false,
            attributionControl: { compact: true },
          });
        } catch {
          setState(hasWebGL2() ? "failed" : "nowebgl");
          return;
        }
        created.touchZoomRotate.disableRotation();
        created.keyboard.disableRotation();
        created.on("load", () => {
          created?.addSource(LINK_SOURCE, { type: "geojson", data: linkData(latest.current.dashed) });
          created?.addLayer({
            id: LINK_SOURCE,
            type: "line",
            source: LINK_SOURCE,
            paint: { "line-color": "#1677ff", "line-width": 3, "line-dasharray": [2, 2] },
          });
          setState("ready");
        });
        created.on("click", (event) => latest.current.onClick?.(event.lngLat.lng, event.lngLat.lat));
        map.current = created;
      },
      () => !cancelled && setState("failed"),
    );
    return () => {
      cancelled = true;
      for (const { instance } of placed.values()) instance.remove();
      placed.clear();
      created?.remove();
      map.current = null;
    };
    // The map is made once per theme; later props reach it through the effects below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [theme, state === "nowebgl"]);

  // Markers follow the props; a drop reports the new place and waits for the props to move it.
  useEffect(() => {
    const m = map.current;
    const lib = engine.current;
    if (!m || !lib || state !== "ready") return;
    const wanted = new Set(props.markers.map((marker) => marker.id));
    for (const [id, entry] of markers.current) {
      if (!wanted.has(id)) {
        entry.instance.remove();
        markers.current.delete(id);
      }
    }
    for (const marker of props.markers) {
      const entry = markers.current.get(marker.id);
      if (entry) {
        entry.marker = marker;
        entry.instance.setLngLat([marker.lng, marker.lat]);
        entry.instance.setDraggable(!!marker.draggable);
        continue;
      }
      const instance = new lib.Marker({
        element: markerElement(marker),
        draggable: !!marker.draggable,
        anchor: "bottom",
      })
        .setLngLat([marker.lng, marker.lat])
        .addTo(m);
      const record = { instance, marker };
      instance.on("dragend", () => {
        const at = instance.getLngLat();
        record.marker.onDrop?.(at.lng, at.lat);
      });
      markers.current.set(marker.id, record);
    }
  }, [props.markers, props.resetKey, state]);

  useEffect(() => {
    const m = map.current;
    if (!m || state !== "ready") return;
    const source = m.getSource(LINK_SOURCE) as { setData?: (data: unknown) => void } | undefined;
    source?.setData?.(linkData(props.dashed));
  }, [props.dashed, state]);

  if (state === "nowebgl")
    return (
      <div className="orvex-map-notice" role="note">
        {NO_WEBGL_TEXT}
      </div>
    );
  return (
    <div className="orvex-map" style={{ position: "relative" }}>
      <div ref={box} className="orvex-map__canvas" style={{ height: props.height ?? 320, width: "100%" }} />
      {state === "failed" ? (
        <div className="orvex-map-notice" role="alert">
          {MAP_FAILED_TEXT}
        </div>
      ) : null}
    </div>
  );
}
