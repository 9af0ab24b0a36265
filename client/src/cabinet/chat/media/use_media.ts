// A view's binding to the loader: it asks for its file when it loads automatically or the user
// pressed download, at the priority its visibility gives (settled 350 ms after the last change).
import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type RefObject } from "react";
import type { MediaLoader, MediaUse } from "./loader";
import { PRIORITY, SETTLE_MS, type MediaKind, type MediaState, type Priority } from "./model";
import { mediaLoader } from "./module";

export interface UseMediaOptions {
  /** Photos and avatars load by themselves; large files wait for the download button. */
  auto: boolean;
  /** The view's element, for its visibility; without one the view counts as on screen. */
  element?: RefObject<Element | null>;
  kind?: MediaKind;
  /** View-once media: never on disk, forgotten when the view lets go. */
  ephemeral?: boolean;
  /** For tests: another loader than the page's. */
  loader?: MediaLoader;
}

export interface UseMediaResult {
  state: MediaState;
  start: () => void;
  cancel: () => void;
}

const IDLE: MediaState = { status: "idle" };
const noop = () => () => undefined;

/** On screen (1), off screen (2) or not settled yet (3), from an intersection observer. */
function useVisibility(element: RefObject<Element | null> | undefined): Priority {
  const [priority, setPriority] = useState<Priority>(
    element && typeof IntersectionObserver !== "undefined" ? PRIORITY.unsettled : PRIORITY.onScreen,
  );
  useEffect(() => {
    const node = element?.current;
    if (!node || typeof IntersectionObserver === "undefined") {
      setPriority(PRIORITY.onScreen);
      return;
    }
    let visible = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const settle = () => {
      if (timer !== null) clearTimeout(timer);
      setPriority(PRIORITY.unsettled);
      timer = setTimeout(() => setPriority(visible ? PRIORITY.onScreen : PRIORITY.offScreen), SETTLE_MS);
    };
    const observer = new IntersectionObserver((records) => {
      for (const record of records) visible = record.isIntersecting;
      settle();
    });
    observer.observe(node);
    settle();
    return () => {
      observer.disconnect();
      if (timer !== null) clearTimeout(timer);
    };
  }, [element]);
  return priority;
}

/** The state of one file for a view, with start (download pressed) and cancel. */
export function useMediaFile(address: string | null | undefined, options: UseMediaOptions): UseMediaResult {
  const { auto, element, kind = "media", ephemeral = false } = options;
  const local = !!address && /^(blob|data):/i.test(address);
  const [use, setUse] = useState<MediaUse | null>(null);
  const [pressed, setPressed] = useState(false);
  const [cancelled, setCancelled] = useState(false);
  const visibility = useVisibility(element);
  const loaderRef = useRef(options.loader);

  useEffect(() => {
    if (!address || local) return;
    const held = (loaderRef.current ?? mediaLoader()).use(address, { kind, ephemeral });
    setUse(held);
    setPressed(false);
    setCancelled(false);
    return () => {
      held.release();
      setUse(null);
    };
  }, [address, local, kind, ephemeral]);

  const wanted = !cancelled && (auto || pressed);
  const priority: Priority = pressed ? PRIORITY.pressed : visibility;
  useEffect(() => {
    if (!use) return;
    if (wanted) use.want(priority);
    else use.drop();
  }, [use, wanted, priority]);

  const state = useSyncExternalStore(
    use ? use.subscribe : noop,
    () => (use ? use.state() : IDLE),
    () => IDLE,
  );

  const start = useCallback(() => {
    setCancelled(false);
    setPressed(true);
    use?.start();
  }, [use]);
  const cancel = useCallback(() => {
    setPressed(false);
    setCancelled(true);
    use?.drop(true);
  }, [use]);

  if (!address) return { state: IDLE, start, cancel };
  if (local) return { state: { status: "done", url: address }, start, cancel };
  return { state, start, cancel };
}
