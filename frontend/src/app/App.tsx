// The page's entry point: the role the `window` parameter names, drawn once the first View is in.
// Every role marks the root element "window-hidden" while the document is hidden.
import { useEffect } from "react";
import { MotionRoot } from "../kit";
import { MainPage } from "./MainPage";
import { CompactPage } from "../compact/CompactPage";
import { ScreenWindowPage } from "../video/ScreenWindowPage";
import { ROLE } from "./role";

export { pageRole, type PageRole } from "./role";

function useHiddenClass(): void {
  useEffect(() => {
    const sync = () => document.documentElement.classList.toggle("window-hidden", document.visibilityState === "hidden");
    sync();
    document.addEventListener("visibilitychange", sync);
    return () => document.removeEventListener("visibilitychange", sync);
  }, []);
}

export function App() {
  useHiddenClass();
  return <MotionRoot>{ROLE === "main" ? <MainPage /> : ROLE === "compact" ? <CompactPage /> : <ScreenWindowPage />}</MotionRoot>;
}
