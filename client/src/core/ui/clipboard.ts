// One way to put text on the clipboard. The shell's engine refuses the Clipboard API on its own
// scheme ("Write permission denied") while a copy command inside the click works, so there the
// command goes first; elsewhere the Clipboard API, with the command when it is refused.

function copyByCommand(text: string): boolean {
  if (typeof document === "undefined" || typeof document.execCommand !== "function") return false;
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.top = "0";
  area.style.left = "0";
  area.style.opacity = "0";
  const focused = document.activeElement as HTMLElement | null;
  document.body.appendChild(area);
  area.select();
  let copied = false;
  try {
    copied = document.execCommand("copy");
  } catch {
    copied = false;
  }
  area.remove();
  focused?.focus?.();
  return copied;
}

function onShellScheme(): boolean {
  return typeof location !== "undefined" && location.protocol === "orvex:";
}

/** True when the text reached the clipboard. Call it from the user's click. */
export async function copyText(text: string): Promise<boolean> {
  if (onShellScheme() && copyByCommand(text)) return true;
  const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
  if (clipboard?.writeText) {
    try {
      await clipboard.writeText(text);
      return true;
    } catch {
      // refused: the command below may still work
    }
  }
  return copyByCommand(text);
}
