// Whether the page asks for the update dialog's preview (the dialog itself is a chunk of its own).
import { inDesktopShell } from "./bridge";

/** In a browser, "?previewUpdate=1" on a cabinet page shows the dialog with a simulated download. */
export function previewRequested(search: string, inShell = inDesktopShell()): boolean {
  return !inShell && new URLSearchParams(search).get("previewUpdate") === "1";
}
