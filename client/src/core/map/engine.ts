// The map library, fetched the first time a map is drawn (a chunk of its own), with its worker
// file set, and the check for WebGL2 that it needs.
import type * as MapLibre from "maplibre-gl";

export type MapEngine = typeof MapLibre;

let loading: Promise<MapEngine> | null = null;

export function loadMapEngine(): Promise<MapEngine> {
  loading ??= Promise.all([
    import("maplibre-gl"),
    import("maplibre-gl/dist/maplibre-gl-worker.mjs?url"),
    import("maplibre-gl/dist/maplibre-gl.css"),
  ]).then(
    ([engine, worker]) => {
      engine.setWorkerUrl(worker.default);
      return engine;
    },
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** Whether this engine can draw with WebGL2 (the shell under Xvfb only with the GPU flag). */
export function hasWebGL2(doc: Document = document): boolean {
  try {
    const canvas = doc.createElement("canvas");
    return !!canvas.getContext("webgl2");
  } catch {
    return false;
  }
}
