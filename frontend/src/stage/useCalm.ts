// Calm mode: after 3 s without pointer, key, wheel or focus activity, while video is on the stage.
import { useEffect, useRef, useState } from "react";
import { openDialogCount } from "../kit";

export const CALM_MS = 3000;

/** A pointer move by nothing, as the shell sends one at a resting pointer's place when the title under
 * it changes (so that its tooltip follows): no activity. */
function motionless(e: Event): boolean {
  return e.type === "pointermove" && e instanceof MouseEvent && e.movementX === 0 && e.movementY === 0;
}

/** Whether the stage is calm; `active` says whether video or a watched screen is shown. */
export function useCalm(active: boolean): boolean {
  const [calm, setCalm] = useState(false);
  // Whether the pointer rests over the controls is followed at all times: when a View turns video on
  // while it rests there (on Leave, say), the controls must not fade out from under it.
  const overControls = useRef(false);
  useEffect(() => {
    const follow = (e: Event) => {
      overControls.current = (e.target as Element | null)?.closest?.("[data-call-controls]") != null;
    };
    window.addEventListener("pointermove", follow, { capture: true, passive: true });
    return () => window.removeEventListener("pointermove", follow, { capture: true });
  }, []);
  useEffect(() => {
    if (!active) {
      setCalm(false);
      return;
    }
    let timer: ReturnType<typeof setTimeout>;
    const blocked = () =>
      openDialogCount() > 0 ||
      document.querySelector("[role=menu]") !== null ||
      document.activeElement?.closest("[data-call-controls]") != null ||
      overControls.current;
    const arm = () => {
      clearTimeout(timer);
      timer = setTimeout(fire, CALM_MS);
    };
    const fire = () => {
      if (blocked()) arm();
      else setCalm(true);
    };
    const wake = (e: Event) => {
      if (motionless(e)) return;
      setCalm(false);
      arm();
    };
    const events = ["pointermove", "pointerdown", "keydown", "wheel", "focusin"];
    for (const ev of events) window.addEventListener(ev, wake, { capture: true, passive: true });
    arm();
    return () => {
      clearTimeout(timer);
      for (const ev of events) window.removeEventListener(ev, wake, { capture: true });
    };
  }, [active]);
  return calm;
}
