// Notices and confirmations (`useNotices()` → message, notification, modal). Their holders and the
// dialog engine behind `modal.confirm` are a chunk of their own (noticeHost.tsx): a screen asks for
// a notice after something the user did, so the chunk is fetched at the page's first press or key
// and drawn inside the kit's provider; a notice asked for before it has arrived waits for it.
import { createContext, useCallback, useContext, useEffect, useState, type ComponentType, type ReactNode } from "react";
import type { App as KitApp } from "antd";

export type KitNotices = ReturnType<typeof KitApp.useApp>;

const MESSAGE = ["open", "success", "error", "info", "warning", "loading", "destroy"] as const;
const NOTIFICATION = ["open", "success", "error", "info", "warning", "destroy"] as const;
const MODAL = ["confirm", "info", "success", "error", "warning"] as const;

type Part = keyof KitNotices;
type Method = (...args: unknown[]) => unknown;
// The answer travels boxed: a message's answer is itself a promise, which a promise would unwrap.
type Boxed = { real: unknown };
type Call = { part: Part; method: string; args: unknown[]; answered: (answer: Boxed) => void };

/**
 * What a call made before the holders arrived answers: the same shape as the kit's answer
 * (a confirmation's `destroy`/`update`, a message's closer that is also a promise of its end),
 * forwarded once the call has run.
 */
function laterAnswer(part: Part, answer: Promise<Boxed>): unknown {
  const on =
    (name: string) =>
    (...args: unknown[]) =>
      void answer.then(({ real }) =>
        ((real as Record<string, Method> | undefined)?.[name] as Method | undefined)?.(...args),
      );
  if (part === "modal") return { destroy: on("destroy"), update: on("update") };
  if (part === "message") {
    const close = () => void answer.then(({ real }) => (real as Method)());
    return Object.assign(close, {
      then: (ok?: never, failed?: never) => answer.then(({ real }) => real).then(ok, failed),
    });
  }
  return undefined;
}

class NoticeQueue {
  private real: KitNotices | null = null;
  private calls: Call[] = [];
  private wanted = new Set<() => void>();
  readonly api: KitNotices;

  constructor() {
    const part = (name: Part, methods: readonly string[]) =>
      Object.fromEntries(methods.map((method) => [method, (...args: unknown[]) => this.call(name, method, args)]));
    this.api = {
      message: part("message", MESSAGE),
      notification: part("notification", NOTIFICATION),
      modal: part("modal", MODAL),
    } as unknown as KitNotices;
  }

  private run(real: KitNotices, part: Part, method: string, args: unknown[]): unknown {
    return (real[part] as unknown as Record<string, Method>)[method](...args);
  }

  private call(part: Part, method: string, args: unknown[]): unknown {
    if (this.real) return this.run(this.real, part, method, args);
    const answer = new Promise<Boxed>((answered) => this.calls.push({ part, method, args, answered }));
    for (const listener of [...this.wanted]) listener();
    return laterAnswer(part, answer);
  }

  onWanted(listener: () => void): () => void {
    this.wanted.add(listener);
    return () => void this.wanted.delete(listener);
  }

  ready(real: KitNotices): void {
    this.real = real;
    for (const { part, method, args, answered } of this.calls.splice(0))
      answered({ real: this.run(real, part, method, args) });
  }
}

type Host = ComponentType<{ onReady: (api: KitNotices) => void }>;
let host: Host | null = null;
let hostLoad: Promise<Host> | null = null;

function loadHost(): Promise<Host> {
  if (host) return Promise.resolve(host);
  // A failed fetch is forgotten: the next notice or press asks again.
  hostLoad ??= import("./noticeHost").then(
    (m) => (host = m.NoticeHost),
    (error: unknown) => {
      hostLoad = null;
      throw error;
    },
  );
  return hostLoad;
}

const outside = new NoticeQueue();
const NoticesContext = createContext<NoticeQueue>(outside);

/** Notices and confirmations bound to the kit's context (message, notification, modal). */
export function useNotices(): KitNotices {
  return useContext(NoticesContext).api;
}

export function NoticesProvider(props: { children: ReactNode }) {
  const [queue] = useState(() => new NoticeQueue());
  const [Host, setHost] = useState<Host | null>(() => host);
  const fetchHost = useCallback(() => {
    if (host) return setHost(() => host);
    loadHost().then(
      (loaded) => setHost(() => loaded),
      () => undefined,
    );
  }, []);

  useEffect(() => {
    if (Host) return;
    const stop = queue.onWanted(fetchHost);
    // The first press or key on the page: a notice follows what the user did.
    const early = () => fetchHost();
    const events = ["pointerdown", "keydown"] as const;
    for (const name of events) document.addEventListener(name, early, { capture: true, once: true });
    window.addEventListener("online", early);
    return () => {
      stop();
      for (const name of events) document.removeEventListener(name, early, { capture: true });
      window.removeEventListener("online", early);
    };
  }, [Host, queue, fetchHost]);

  const onReady = useCallback((api: KitNotices) => queue.ready(api), [queue]);
  return (
    <NoticesContext.Provider value={queue}>
      {props.children}
      {Host ? <Host onReady={onReady} /> : null}
    </NoticesContext.Provider>
  );
}
