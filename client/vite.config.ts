import { defineConfig } from "vitest/config";
import { loadEnv } from "vite";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { routeFolders } from "./src/routes.ts";
import { contentSecurityPolicy } from "./src/core/security/policy.ts";

// Every route folder gets its own index.html so that a static lookup (the desktop shell's
// embedded table, the local server's browser mode) finds a page for every address.
function routePages(): Plugin {
  let outDir = "dist";
  return {
    name: "orvex-route-pages",
    apply: "build",
    configResolved(config) {
      outDir = config.build.outDir;
    },
    closeBundle() {
      const index = join(outDir, "index.html");
      for (const folder of routeFolders) {
        const target = join(outDir, folder, "index.html");
        mkdirSync(dirname(target), { recursive: true });
        copyFileSync(index, target);
      }
      copyFileSync(index, join(outDir, "404.html"));
    },
  };
}

// A cabinet section's chunks are named after the module and its part ("cabinet-tickets-<hash>.js"
// for src/cabinet/tickets/section.ts, "cabinet-tickets-page-<hash>.js" for .../page/section.ts),
// so the bundle budget and the tests can tell them apart.
function chunkName(chunk: { facadeModuleId?: string | null }): string {
  const section = /\/src\/cabinet\/([^/]+)\/(?:([^/]+)\/)?section\.tsx?$/.exec(chunk.facadeModuleId ?? "");
  if (!section) return "assets/[name]-[hash].js";
  return `assets/cabinet-${section[1]}${section[2] ? "-" + section[2] : ""}-[hash].js`;
}

// The site's Content-Security-Policy, from the build settings; the local server sends it.
function securityPolicy(): Plugin {
  return {
    name: "orvex-security-policy",
    apply: "build",
    generateBundle() {
      const env = loadEnv(this.meta.watchMode ? "development" : "production", process.cwd(), "VITE_ORVEX_");
      this.emitFile({
        type: "asset",
        fileName: "content-security-policy.txt",
        source: contentSecurityPolicy({
          apiBase: env.VITE_ORVEX_API_BASE ?? "",
          mapStyleUrl: env.VITE_ORVEX_MAP_STYLE_URL ?? "",
          mapTileOrigins: env.VITE_ORVEX_MAP_TILE_ORIGINS ?? "",
          callSignalingUrl: env.VITE_ORVEX_CALL_SIGNALING_URL ?? "",
        }),
      });
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [react(), routePages(), securityPolicy()],
  build: {
    target: "chrome102",
    cssTarget: "chrome102",
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    rolldownOptions: {
      output: { chunkFileNames: chunkName },
      // The form library's entry hangs its parts on the form component at load time, which the
      // bundler must keep; every page that draws a kit input (through the form context) would
      // then carry the whole form engine and its validator. Nothing on that path uses those
      // parts: the screens with forms import the form itself and get all of it.
      treeshake: {
        moduleSideEffects: [{ test: /\/node_modules\/@rc-component\/form\/es\/index\.js$/, sideEffects: false }],
      },
    },
  },
  test: {
    environment: "happy-dom",
    setupFiles: ["./vitest.setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    // Screen tests draw the component kit in happy-dom; on a loaded two-core machine one such
    // test can take several seconds, so the guard sits well above the 5 s default.
    testTimeout: 20000,
  },
});
