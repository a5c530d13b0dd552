import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// The page is written against React's interface and drawn by preact/compat (a tenth of React DOM's
// size in the first script): "react", "react-dom" and the JSX runtime resolve to src/renderer, which
// adds what compat lacks; the test runner's "react" also has the Profiler, which the page never draws.
// The testing library and the icons are loaded through their ES builds, so that the test runner, too,
// resolves their imports of "react" here rather than requiring React.
const renderer = (testing: boolean) => [
  { find: /^react-dom\/client$/, replacement: here("./src/renderer/client.js") },
  { find: /^react-dom\/test-utils$/, replacement: "preact/test-utils" },
  { find: /^react-dom$/, replacement: here("./src/renderer/react.js") },
  { find: /^react\/jsx-(dev-)?runtime$/, replacement: here("./src/renderer/jsx-runtime.js") },
  { find: /^react$/, replacement: here(testing ? "./src/renderer/testing.js" : "./src/renderer/react.js") },
  { find: /^@testing-library\/react$/, replacement: here("./node_modules/@testing-library/react/dist/@testing-library/react.esm.js") },
  { find: /^lucide-react$/, replacement: here("./node_modules/lucide-react/dist/esm/lucide-react.mjs") },
];

// The page is served by the desktop shell at the root of its own origin, so every asset path is
// absolute ("/assets/index-<hash>.js"). The entry script holds what the first screen draws; what it
// never shows (the demo's simulated server, the dialogs, the development gallery) is loaded on demand
// as chunks of their own, which the shell serves from the same origin.
export default defineConfig(({ mode }) => ({
  base: "/",
  plugins: [react(), tailwindcss()],
  resolve: { alias: renderer(mode === "test") },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2000,
    modulePreload: { polyfill: false },
    // Two documents: the page of the main and compact windows, and the screen window's, whose entry
    // holds only what that window shows. What both entries load is one chunk ("shared"), so that the
    // main window's first screen comes in two scripts rather than in a dozen small ones.
    rolldownOptions: {
      input: { index: here("./index.html"), screen: here("./screen.html") },
      output: { codeSplitting: { groups: [{ name: "shared", tags: ["$initial"], minShareCount: 2 }] } },
    },
  },
  server: { host: "127.0.0.1" },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
    server: { deps: { inline: [/@testing-library\/react/, /motion/, /lucide-react/] } },
    // A zone with summer time, so that the day rules are tested across its changes.
    env: { TZ: "Europe/Berlin" },
  },
}));
