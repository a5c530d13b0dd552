// The main page's toasts: pushed by anyone, each removed after its kind's lifetime.
import { useCallback, useRef, useState } from "react";
import { pushToast, toastLifetime, type Toast, type ToastKind } from "./toasts";

/** The toasts showing and the function that pushes one. */
export function useToasts(): { toasts: Toast[]; toast: (kind: ToastKind, text: string) => void } {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const lastId = useRef(0);
  const toast = useCallback((kind: ToastKind, text: string) => {
    const id = ++lastId.current;
    setToasts((list) => pushToast(list, { id, kind, text }));
    setTimeout(() => setToasts((list) => list.filter((t) => t.id !== id)), toastLifetime(kind));
  }, []);
  return { toasts, toast };
}
