// The end-to-end flows and the benchmark drive the page's media loader before any chat screen
// does: a gallery of views that load through the hook, and direct uses of the loader. The flag
// that exposes it exists only in their pages.
import { useEffect, useRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { MediaLoader, type MediaUse } from "./loader";
import type { MediaKind, Priority } from "./model";
import { mediaLoader, mediaStreamAddress } from "./module";
import { coreMediaDeps } from "./platform";
import { useMediaFile } from "./use_media";

export interface MediaE2eHook {
  loader: MediaLoader;
  /** Draws views of these addresses in a scrolling box of `height` px, each `itemHeight` px. */
  gallery(
    addresses: string[],
    options?: { kind?: MediaKind; height?: number; itemHeight?: number; scrollTop?: number },
  ): void;
  scrollGallery(top: number): void;
  closeGallery(): void;
  /** Keys in the order their downloads started. */
  started: string[];
  use(address: string, options?: { kind?: MediaKind; ephemeral?: boolean }): number;
  want(id: number, priority: Priority): void;
  drop(id: number, hard?: boolean): void;
  release(id: number): void;
  entry(address: string): { status: string; got: number; total: number; url: string | null; plain: boolean } | null;
  streamAddress(address: string): string;
  /** A loader of its own over the page's core (the benchmark's rounds), parts mode and disk as told. */
  createLoader(options: { parts: boolean; disk?: boolean }): MediaLoader;
}

function View({ address, kind, height }: { address: string; kind: MediaKind; height: number }) {
  const element = useRef<HTMLDivElement>(null);
  const { state } = useMediaFile(address, { auto: true, element, kind });
  return (
    <div
      ref={element}
      data-media={address}
      data-status={state.status}
      style={{ height, borderBottom: "1px solid #ccc" }}
    >
      {state.status === "done" ? <img src={state.url} alt="" style={{ maxHeight: height }} /> : state.status}
    </div>
  );
}

function Gallery({
  addresses,
  kind,
  height,
  itemHeight,
  onBox,
}: {
  addresses: string[];
  kind: MediaKind;
  height: number;
  itemHeight: number;
  onBox: (box: HTMLDivElement | null) => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => onBox(box.current), [onBox]);
  return (
    <div
      ref={box}
      data-testid="media-gallery"
      style={{
        position: "fixed",
        top: 0,
        left: 0,
        width: 300,
        height,
        overflowY: "auto",
        background: "#fff",
        zIndex: 10000,
      }}
    >
      {addresses.map((a) => (
        <View key={a} address={a} kind={kind} height={itemHeight} />
      ))}
    </div>
  );
}

export function exposeMediaForTests(): void {
  const page = globalThis as { __ORVEX_E2E__?: unknown; orvexMedia?: MediaE2eHook };
  if (page.__ORVEX_E2E__ !== true || page.orvexMedia) return;
  const loader = mediaLoader();
  const uses = new Map<number, MediaUse>();
  let next = 1;
  let root: Root | null = null;
  let host: HTMLDivElement | null = null;
  let box: HTMLDivElement | null = null;
  const hook: MediaE2eHook = {
    loader,
    started: [],
    gallery(addresses, { kind = "media", height = 400, itemHeight = 200, scrollTop = 0 } = {}) {
      hook.closeGallery();
      for (const address of addresses) {
        const watch = loader.use(address, { kind });
        let seen = false;
        watch.subscribe(() => {
          const entry = loader.inspect(address);
          if (!seen && entry?.status === "loading") {
            seen = true;
            hook.started.push(entry.key);
          }
        });
      }
      host = document.createElement("div");
      document.body.appendChild(host);
      root = createRoot(host);
      root.render(
        <Gallery
          addresses={addresses}
          kind={kind}
          height={height}
          itemHeight={itemHeight}
          onBox={(b) => {
            box = b;
            if (b) b.scrollTop = scrollTop;
          }}
        />,
      );
    },
    scrollGallery(top) {
      if (box) box.scrollTop = top;
    },
    closeGallery() {
      root?.unmount();
      host?.remove();
      root = null;
      host = null;
    },
    use(address, options) {
      const id = next++;
      uses.set(id, loader.use(address, options));
      return id;
    },
    want: (id, priority) => uses.get(id)?.want(priority),
    drop: (id, hard) => uses.get(id)?.drop(hard),
    release: (id) => {
      uses.get(id)?.release();
      uses.delete(id);
    },
    entry(address) {
      const e = loader.inspect(address);
      return e ? { status: e.status, got: e.got, total: e.total, url: e.url, plain: e.plain } : null;
    },
    streamAddress: (address) => mediaStreamAddress(address),
    createLoader({ parts, disk = true }) {
      const deps = coreMediaDeps();
      return new MediaLoader({
        ...deps,
        partsOn: () => parts,
        cacheName: disk ? deps.cacheName : () => undefined,
      });
    },
  };
  page.orvexMedia = hook;
}
