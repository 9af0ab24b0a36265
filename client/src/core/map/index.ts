// The map view of the client: maplibre-gl loaded on first use, the configured style per theme.
export { MapView, NO_WEBGL_TEXT, MAP_FAILED_TEXT, type MapMarker, type MapViewProps } from "./MapView";
export { hasWebGL2, loadMapEngine } from "./engine";
