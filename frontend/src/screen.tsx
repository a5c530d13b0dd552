// The screen window's composition root (screen.html): the shell's transport, the theme and motion
// attributes, and the screen window's page alone. The window shows one picture:
// its page holds none of the main window's interface, which would otherwise be parsed and run a
// second time in the web process the windows share, nor the level and update subscriptions, which
// it draws nothing of.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/index.css";
import { installTransport } from "./bridge";
import { findShellBridge } from "./bridge/shell-api";
import { createShellTransport } from "./bridge/shell-transport";
import { initAppearance } from "./store/appearance";
import { StoreProvider } from "./store/store";
import { App } from "./app/App";
import { textFaceLoaded } from "./styles/textFace";

async function start(): Promise<void> {
  const face = textFaceLoaded();
  const shell = findShellBridge();
  // Only the shell opens this document; elsewhere (the page's demo) the shared entry draws the
  // screen window's page, with the demo's simulated server.
  if (!shell) {
    location.replace(`/index.html?window=screen${location.hash}`);
    return;
  }
  installTransport(createShellTransport(shell));
  initAppearance();
  // A chunk of its own, as in the shared entry: the picture's modules stay out of the chunk both
  // entries load, which the main window loads before its first drawing.
  const { ScreenWindowPage } = await import("./video/ScreenWindowPage");
  await face;
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <StoreProvider>
        <App page={ScreenWindowPage} />
      </StoreProvider>
    </StrictMode>,
  );
}

void start();
