// Toasts: the short notes at the top of the main page, and the ones that View changes give.
import { explainError } from "../store/display";
import type { View } from "../store/view";

export type ToastKind = "join" | "leave" | "ok" | "warn" | "error";

export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
}

/** How long a toast stays, in ms. */
export const toastLifetime = (kind: ToastKind): number => (kind === "error" ? 5000 : 3200);

/** The list after pushing `toast`: the newest three already shown, then the new one. */
export function pushToast(list: Toast[], toast: Toast): Toast[] {
  return [...list.slice(-3), toast];
}

/** The window as the join and leave toasts see it. */
export interface ToastWindow {
  focused: boolean;
  narrow: boolean;
}

/**
 * What the first View of the main page is compared with: the same View without its errors, so that an
 * error it already holds (set before the window's page was up, such as a refused `--join`, or in the
 * View that brought the main page) is shown as well.
 */
export function toastBaseline(view: View): View {
  return { ...view, error: null, camera: { ...view.camera, error: null } };
}

/** The toasts that the change from `prev` to `next` gives, in order. */
export function viewToasts(prev: View, next: View, win: ToastWindow): Omit<Toast, "id">[] {
  const out: Omit<Toast, "id">[] = [];
  const was = prev.conn;
  const now = next.conn;
  if (now.kind === "connected" && (was.kind === "reconnecting" || (was.kind === "connecting" && was.attempt !== null))) {
    out.push({ kind: "ok", text: "Reconnected" });
  }
  const same = was.kind === "connected" && now.kind === "connected" && prev.channel !== null && prev.channel === next.channel;
  if ((!win.focused || win.narrow) && same) {
    const here = (v: View) => new Map(v.users.filter((u) => !u.isMe && u.channelId === v.channel).map((u) => [u.id, u.name]));
    const before = here(prev);
    const after = here(next);
    for (const [id, name] of after) if (!before.has(id)) out.push({ kind: "join", text: `${name} joined` });
    for (const [id, name] of before) if (!after.has(id)) out.push({ kind: "leave", text: `${name} left` });
  }
  if (next.error && next.error !== prev.error && now.kind === "connected") {
    out.push({ kind: "error", text: explainError(next.error).hint });
  }
  if (next.camera.error && next.camera.error !== prev.camera.error) {
    out.push({ kind: "error", text: `Camera off: ${next.camera.error}` });
  }
  return out;
}
