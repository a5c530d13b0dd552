// Window focus, reported to the core when the page starts and on every change.
import { useEffect, useRef, type RefObject } from "react";
import { dispatch } from "../store/store";

/** Sends `windowFocus` at start and on every focus and blur; returns whether the window has focus now. */
export function useWindowFocus(): RefObject<boolean> {
  const focused = useRef(typeof document !== "undefined" ? document.hasFocus() : true);
  useEffect(() => {
    const report = (now: boolean) => {
      focused.current = now;
      dispatch({ type: "windowFocus", focused: now });
    };
    report(document.hasFocus());
    const onFocus = () => report(true);
    const onBlur = () => report(false);
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
    };
  }, []);
  return focused;
}
