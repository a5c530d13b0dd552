// The page's entry point: the role the `window` parameter names, drawn once the first View is in.
// Every role marks the root element "window-hidden" while the document is hidden.
import { useEffect } from "react";
import { MotionRoot } from "../kit";
import { MainPage } from "./MainPage";
import { CompactPage } from "../compact/CompactPage";
import { useView } from "../store/store";
import { ROLE, type PageRole } from "./role";

export { pageRole, type PageRole } from "./role";

function useHiddenClass(): void {
  useEffect(() => {
    const sync = () => document.documentElement.classList.toggle("window-hidden", document.visibilityState === "hidden");
    sync();
    document.addEventListener("visibilitychange", sync);
    return () => document.removeEventListener("visibilitychange", sync);
  }, []);
}

/** The screen window's page until it is built: the call's name. */
function OtherRole({ role }: { role: PageRole }) {
  const v = useView();
  return (
    <div className="flex h-full items-center justify-center text-muted" data-role={role}>
      {v.channels.find((c) => c.id === v.channel)?.name ?? "Not in a call"}
    </div>
  );
}

export function App() {
  useHiddenClass();
  return <MotionRoot>{ROLE === "main" ? <MainPage /> : ROLE === "compact" ? <CompactPage /> : <OtherRole role={ROLE} />}</MotionRoot>;
}
