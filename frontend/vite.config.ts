import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The page is served by the desktop shell at the root of its own origin, so every asset path is
// absolute ("/assets/index-<hash>.js"). One script and one style sheet for the page; the development
// gallery is the only part loaded on demand, as its own chunk.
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
    rolldownOptions: { output: { codeSplitting: { groups: [{ name: "index", test: (id: string) => !id.includes("/src/kit/gallery/") }] } } },
  },
  server: { host: "127.0.0.1" },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
    // A zone with summer time, so that the day rules are tested across its changes.
    env: { TZ: "Europe/Berlin" },
  },
});
