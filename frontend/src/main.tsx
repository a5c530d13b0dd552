import { StrictMode, Suspense, lazy } from "react";
import { createRoot } from "react-dom/client";
import "./styles/index.css";
import { boot } from "./boot";
import { StoreProvider } from "./store/store";
import { App } from "./app/App";

boot();

// The interface kit's gallery for development (index.html?gallery), loaded only when asked for.
const gallery = new URLSearchParams(location.search).has("gallery");
const Gallery = lazy(() => import("./kit/gallery/Gallery").then((m) => ({ default: m.Gallery })));

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    {gallery ? (
      <Suspense fallback={null}>
        <Gallery />
      </Suspense>
    ) : (
      <StoreProvider>
        <App />
      </StoreProvider>
    )}
  </StrictMode>,
);
