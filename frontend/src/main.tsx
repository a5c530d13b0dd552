// The page's composition root: chooses the transport (the shell's when its script bridge is present,
// else the demo's), boots, and draws the page or the kit's gallery.
import { StrictMode, Suspense, lazy } from "react";
import { createRoot } from "react-dom/client";
import "./styles/index.css";
import { installTransport, transport } from "./bridge";
import { findShellBridge } from "./bridge/shell-api";
import { createShellTransport } from "./bridge/shell-transport";
import { boot } from "./boot";
import { StoreProvider } from "./store/store";
import { App } from "./app/App";
import { rolePage } from "./app/rolePage";
import { textFaceLoaded } from "./styles/textFace";
import { stepMarkedFades } from "./kit/sharedFadeClock";

// The interface kit's gallery for development (index.html?gallery), loaded only when asked for.
const Gallery = lazy(() => import("./kit/gallery/Gallery").then((m) => ({ default: m.Gallery })));

// Not awaited at the top level: a module with top-level await keeps the bundler from folding the
// modules the first screen shares with later chunks into the entry, and the page would load dozens
// of small scripts instead of two (the entry and the chunk it shares with the screen window's).
async function start(): Promise<void> {
  const face = textFaceLoaded();
  // The demo's simulated server is a chunk of its own: the shell's page never loads it.
  const shell = findShellBridge();
  installTransport(shell ? createShellTransport(shell) : (await import("./demo/transport")).createDemoTransport());
  boot();
  // Painted without a GPU, the speaking fades move on together a few times a second.
  if (transport.can.softwareDrawing) stepMarkedFades(document);
  const gallery = new URLSearchParams(location.search).has("gallery");
  const page = gallery ? null : await rolePage();
  await face;
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      {gallery ? (
        <Suspense fallback={null}>
          <Gallery />
        </Suspense>
      ) : (
        <StoreProvider>
          <App page={page!} />
        </StoreProvider>
      )}
    </StrictMode>,
  );
}

void start();
