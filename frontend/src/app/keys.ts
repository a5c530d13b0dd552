// The main window's keyboard shortcuts: one key-down listener, the first matching row wins.
import type { PushToTalk } from "../keys/ptt";
import { inTextField } from "../keys/ptt";
import { bareMEnabled, shareRate } from "../keys/shortcuts";
import type { Action, ChannelView, View } from "../store/view";

export interface WindowKeyHost {
  view(): View;
  isMac: boolean;
  dispatch(action: Action): void;
  ptt: PushToTalk;
  togglePalette(): void;
  toggleSettings(): void;
  toggleShortcuts(): void;
  cameraToggle(): void;
  compactMode(): void;
  /** The element that has focus. */
  focused(): Element | null;
}

/** The text channel Alt+Up/Down opens, or null: `step` −1 previous, 1 next; `unread` with Shift. */
export function stepTextChannel(channels: ChannelView[], open: number | null, step: 1 | -1, unread: boolean): number | null {
  const texts = channels.filter((c) => c.kind === "text");
  if (texts.length === 0) return null;
  const at = texts.findIndex((c) => c.id === open);
  const candidates: ChannelView[] = [];
  if (at < 0) {
    const order = step === 1 ? texts : [...texts].reverse();
    candidates.push(...order);
  } else {
    for (let i = 1; i <= texts.length; i++) candidates.push(texts[(at + step * i + texts.length * 2) % texts.length]);
  }
  const hit = candidates.find((c) => c.id !== open && (!unread || (c.notify !== "off" && c.unread > 0)));
  return hit ? hit.id : null;
}

/** Handles one key-down of the window. */
export function windowKeyDown(e: KeyboardEvent, host: WindowKeyHost): void {
  const v = host.view();
  const command = e.metaKey || e.ctrlKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  const inChannel = v.channel !== null;
  const main = v.screen === "main";
  const done = () => e.preventDefault();

  if (command && !e.shiftKey && !e.altKey && key === "k") {
    done();
    host.togglePalette();
    return;
  }
  if (v.pttKey !== null && v.transmit === "pushToTalk" && main) {
    const before = e.defaultPrevented;
    host.ptt.keyDown(e);
    if (e.defaultPrevented && !before) return;
  }
  if (e.altKey && !command && (e.key === "ArrowUp" || e.key === "ArrowDown")) {
    if (v.conn.kind !== "connected" || !main) return;
    const id = stepTextChannel(v.channels, v.openText, e.key === "ArrowUp" ? -1 : 1, e.shiftKey);
    if (id !== null) {
      done();
      host.dispatch({ type: "openText", channelId: id });
    }
    return;
  }
  if (command && e.shiftKey && !e.altKey && main && "mdoehp".includes(key) && key.length === 1) {
    if (key === "m") return (done(), host.dispatch({ type: "toggleMute" }));
    if (key === "d") return (done(), host.dispatch({ type: "toggleDeafen" }));
    done();
    if (!inChannel) return;
    if (key === "o") host.cameraToggle();
    else if (key === "e") host.dispatch(v.share.state === "off" ? { type: "startShare", fps: shareRate() } : { type: "stopShare" });
    else if (key === "h") host.dispatch({ type: "leave" });
    else if (key === "p") host.compactMode();
    return;
  }
  if (command && !e.shiftKey && !e.altKey && e.key === ",") {
    done();
    host.toggleSettings();
    return;
  }
  const typing = inTextField(host.focused());
  if (e.key === "?" && !e.altKey && !e.repeat && !typing && !command && main) {
    done();
    host.toggleShortcuts();
    return;
  }
  if (e.code === "Space" && !typing && !command && main && v.pttKey === null && v.transmit === "pushToTalk") {
    host.ptt.keyDown(e);
    return;
  }
  if (key === "m" && !e.shiftKey && !e.repeat && !typing && !command && !e.altKey && main && bareMEnabled()) {
    if (host.focused()?.closest("[data-chat]")) return;
    host.dispatch({ type: "toggleMute" });
  }
}
