/**
 * Calls the listener when the page is going away or turns hidden, the last moment at which a
 * store can be sure its device copy gets written. Returns the function that stops listening.
 */
export function onPageHide(listener: () => void): () => void {
  if (typeof window === "undefined") return () => undefined;
  const onHide = () => listener();
  const onVisibility = () => {
    if (document.visibilityState === "hidden") listener();
  };
  window.addEventListener("pagehide", onHide);
  document.addEventListener("visibilitychange", onVisibility);
  return () => {
    window.removeEventListener("pagehide", onHide);
    document.removeEventListener("visibilitychange", onVisibility);
  };
}
