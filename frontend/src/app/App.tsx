// The page's frame: the page of the window's role, drawn once the first View is in. Every role marks
// the root element "window-hidden" while the document is hidden.
import { useEffect, type ComponentType } from "react";
import { MotionRoot } from "../kit";

export { pageRole, type PageRole } from "./role";

function useHiddenClass(): void {
  useEffect(() => {
    const sync = () => document.documentElement.classList.toggle("window-hidden", document.visibilityState === "hidden");
    sync();
    document.addEventListener("visibilitychange", sync);
    return () => document.removeEventListener("visibilitychange", sync);
  }, []);
}

export function App({ page: Page }: { page: ComponentType }) {
  useHiddenClass();
  return (
    <MotionRoot>
      <Page />
    </MotionRoot>
  );
}
