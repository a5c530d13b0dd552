import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The page is served by the desktop shell at the root of its own origin, so every asset path is
// absolute ("/assets/index-<hash>.js"). The entry script holds what the first screen draws; what it
// never shows (the demo's simulated server, the dialogs, the development gallery) is loaded on demand
// as chunks of their own, which the shell serves from the same origin.
export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2000,
    modulePreload: { polyfill: false },
  },
  server: { host: "127.0.0.1" },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
    // A zone with summer time, so that the day rules are tested across its changes.
    env: { TZ: "Europe/Berlin" },
  },
});
