import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/index.css";
import { boot } from "./boot";
import { StoreProvider } from "./store/store";
import { App } from "./app/App";
import { Gallery } from "./kit/gallery/Gallery";

boot();

// The interface kit's gallery for development: index.html?gallery
const gallery = new URLSearchParams(location.search).has("gallery");

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    {gallery ? (
      <Gallery />
    ) : (
      <StoreProvider>
        <App />
      </StoreProvider>
    )}
  </StrictMode>,
);
