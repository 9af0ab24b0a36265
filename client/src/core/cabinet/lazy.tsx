// Cabinet sections load on demand: each module's screens sit in a chunk of their own, fetched the
// first time one of its screens is drawn. The route table, the guards and the sidebar stay in the
// first chunk, so navigation and the rights checks work before a section arrives.
import { useEffect, useState, type ComponentType } from "react";
import { CenteredMessage } from "../ui";

export interface LazySection<M> {
  /** The section's module; a failed load is forgotten, so the next call fetches again. */
  load(): Promise<M>;
  /** A component drawn from the section; call once per screen and register the result. */
  screen<P extends object>(pick: (module: M) => ComponentType<P>): ComponentType<P>;
  /** An overlay that draws nothing until the section has been loaded (by a screen or `load`). */
  overlay(pick: (module: M) => ComponentType): ComponentType;
  /**
   * A part drawn on demand (a dialog, a palette): drawing it loads the section, and it draws
   * nothing until the section is here. Draw it only while it is wanted; after a failed load the
   * next drawing tries again.
   */
  part<P extends object>(pick: (module: M) => ComponentType<P>): ComponentType<P>;
}

export const SECTION_LOADING = "Загрузка раздела…";

// "Failed to fetch dynamically imported module: <address>" names the chunk that failed.
const FAILED_ADDRESS = /(?:https?|orvex):\/\/\S+?\.js\b/;

/**
 * The engine remembers a module address whose fetch failed and answers every later import of it
 * with the same failure; a retry asks for the same chunk under a fresh query instead.
 */
function refetch<M>(error: unknown, attempt: number): Promise<M> | null {
  const text = error instanceof Error ? error.message : String(error);
  const address = FAILED_ADDRESS.exec(text)?.[0];
  if (!address) return null;
  const url = new URL(address);
  url.searchParams.set("retry", String(attempt));
  return import(/* @vite-ignore */ url.href) as Promise<M>;
}

export function lazySection<M>(importer: () => Promise<M>): LazySection<M> {
  let loaded: M | null = null;
  let pending: Promise<M> | null = null;
  let lastError: unknown = null;
  let attempts = 0;
  const listeners = new Set<() => void>();

  const load = (): Promise<M> => {
    if (loaded) return Promise.resolve(loaded);
    if (pending) return pending;
    attempts += 1;
    const attempt = attempts;
    const first = lastError !== null ? refetch<M>(lastError, attempt) : null;
    pending = (first ?? importer()).then(
      (module) => {
        loaded = module;
        lastError = null;
        pending = null;
        for (const listener of [...listeners]) listener();
        return module;
      },
      (error: unknown) => {
        lastError = error;
        pending = null;
        throw error;
      },
    );
    return pending;
  };

  const screen = <P extends object>(pick: (module: M) => ComponentType<P>): ComponentType<P> => {
    function SectionScreen(props: P) {
      const [, setModule] = useState<M | null>(loaded);
      const [failure, setFailure] = useState<unknown>(null);
      useEffect(() => {
        if (loaded) return;
        let live = true;
        load().then(
          (module) => live && setModule(module),
          (error: unknown) => live && setFailure(error ?? new Error("section failed to load")),
        );
        return () => {
          live = false;
        };
      }, []);
      // Thrown into the tab's boundary: its "Повторить" draws this screen afresh, which loads again.
      if (failure) throw failure;
      if (!loaded) return <CenteredMessage title={SECTION_LOADING} />;
      const Screen = pick(loaded);
      return <Screen {...props} />;
    }
    return SectionScreen;
  };

  const overlay = (pick: (module: M) => ComponentType): ComponentType => {
    function SectionOverlay() {
      const [, setModule] = useState<M | null>(loaded);
      useEffect(() => {
        const listener = () => setModule(loaded);
        listeners.add(listener);
        listener();
        return () => void listeners.delete(listener);
      }, []);
      if (!loaded) return null;
      const Overlay = pick(loaded);
      return <Overlay />;
    }
    return SectionOverlay;
  };

  const part = <P extends object>(pick: (module: M) => ComponentType<P>): ComponentType<P> => {
    function SectionPart(props: P) {
      const [, setModule] = useState<M | null>(loaded);
      // Runs again on every drawing until the section is here: a failed load is retried then.
      useEffect(() => {
        if (loaded) return;
        let live = true;
        load().then(
          (module) => live && setModule(module),
          () => undefined,
        );
        return () => {
          live = false;
        };
      });
      if (!loaded) return null;
      const Part = pick(loaded);
      return <Part {...props} />;
    }
    return SectionPart;
  };

  return { load, screen, overlay, part };
}
