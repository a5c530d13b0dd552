// The page's entry point: the role the `window` parameter names, drawn once the first View is in.
// Every role marks the root element "window-hidden" while the document is hidden.
import { useEffect, type ComponentType } from "react";
import { MotionRoot } from "../kit";
import { MainPage } from "./MainPage";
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

/** The page of this window's role. The compact and screen windows' pages are chunks of their own,
 *  which the main window never loads; the composition root waits for this before the first draw. */
export async function rolePage(): Promise<ComponentType> {
  if (ROLE === "main") return MainPage;
  if (ROLE === "compact") return (await import("../compact/CompactPage")).CompactPage;
  return (await import("../video/ScreenWindowPage")).ScreenWindowPage;
}

export function App({ page: Page }: { page: ComponentType }) {
  useHiddenClass();
  return (
    <MotionRoot>
      <Page />
    </MotionRoot>
  );
}
