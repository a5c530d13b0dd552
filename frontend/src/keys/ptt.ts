// The window's own push-to-talk while it has the keyboard: Space (or the recorded key) held on the
// main screen in push-to-talk mode sends one `pttDown`, and its release, the window losing focus or
// the document hiding sends `pttUp`.
import type { Action, View } from "../store/view";
import { matchesAccelerator, sameKeyCode } from "./accelerator";

/** Whether focus is in a place where typing goes (inputs, text areas, editable elements). */
export function inTextField(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  if (tag === "TEXTAREA" || tag === "SELECT") return true;
  if (tag === "INPUT") {
    const type = (el as HTMLInputElement).type;
    return !["button", "checkbox", "radio", "range", "submit", "reset", "color", "file", "image"].includes(type);
  }
  return (el as HTMLElement).isContentEditable === true;
}

export interface PttHost {
  view(): View | null;
  dispatch(action: Action): void;
  isMac: boolean;
  /** The element that has focus. */
  focused(): Element | null;
}

/** The push-to-talk state machine; feed it the window's key and focus events. */
export class PushToTalk {
  private held = false;

  constructor(private readonly host: PttHost) {}

  /** Whether the page holds push-to-talk now. */
  get isHeld(): boolean {
    return this.held;
  }

  /** A key-down of the window; cancels its default when it is the push-to-talk key. */
  keyDown(e: KeyboardEvent): void {
    const view = this.host.view();
    if (!view || view.transmit !== "pushToTalk" || view.screen !== "main") return;
    if (view.pttKey !== null) {
      if (!matchesAccelerator(e, view.pttKey, this.host.isMac)) return;
    } else {
      if (e.code !== "Space" || inTextField(this.host.focused())) return;
      if (e.ctrlKey || e.metaKey) return;
    }
    e.preventDefault();
    if (e.repeat || this.held) return;
    this.held = true;
    this.host.dispatch({ type: "pttDown" });
  }

  /** A key-up of the window. */
  keyUp(e: KeyboardEvent): void {
    const key = this.host.view()?.pttKey ?? null;
    const isPtt = key !== null ? sameKeyCode(e, key, this.host.isMac) : e.code === "Space";
    if (isPtt) this.release();
  }

  /** The window lost focus or the document was hidden. */
  release(): void {
    if (!this.held) return;
    this.held = false;
    this.host.dispatch({ type: "pttUp" });
  }
}

/** Installs push-to-talk on the window for the page's lifetime. */
export function installPushToTalk(host: PttHost, win: Window = window): PushToTalk {
  const ptt = new PushToTalk(host);
  win.addEventListener("keydown", (e) => ptt.keyDown(e));
  win.addEventListener("keyup", (e) => ptt.keyUp(e));
  win.addEventListener("blur", () => ptt.release());
  win.document.addEventListener("visibilitychange", () => {
    if (win.document.visibilityState === "hidden") ptt.release();
  });
  return ptt;
}
