import { useEffect, useRef, type RefObject } from "react";
import type { View } from "../store/view";
import { toastBaseline, viewToasts, type ToastKind } from "./toasts";

/**
 * Pushes the toasts that the main page's Views give: each View compared with the one before, and the
 * first with itself without its errors (`toastBaseline`), so that an error already there when the page
 * comes is shown once too. `focused` tells whether the window has the focus; a window narrower than
 * `narrowPx` counts as narrow.
 */
export function useViewToasts(view: View, toast: (kind: ToastKind, text: string) => void, focused: RefObject<boolean>, narrowPx: number): void {
  const previous = useRef<View>(toastBaseline(view));
  useEffect(() => {
    const prev = previous.current;
    previous.current = view;
    if (prev === view) return;
    for (const t of viewToasts(prev, view, { focused: focused.current, narrow: window.innerWidth < narrowPx })) toast(t.kind, t.text);
  }, [view, toast, focused, narrowPx]);
}
