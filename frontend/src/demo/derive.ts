// The fields the demo server rebuilds after every change, before the View is published.
import type { ChannelView, StatsView, View } from "../store/view";
import type { DemoState } from "./state";

/** Echo cancellation as the statistics report it. */
export function aecState(view: Pick<View, "echoCancellation" | "inputDevice" | "outputDevice">): NonNullable<StatsView["aec"]> {
  if (!view.echoCancellation) return "off";
  if (view.inputDevice !== null || view.outputDevice !== null) return "notDefaultDevices";
  return "active";
}

const sameList = (a: number[], b: number[]) => a.length === b.length && a.every((x, i) => x === b[i]);

/**
 * Rebuilds the derived fields of `next` (the changed View) from the demo state; `prev` is the View
 * published before, whose lists are kept when their content did not change.
 */
export function derive(next: View, prev: View, state: DemoState, wallNow: number): View {
  const v = { ...next };
  const connected = v.conn.kind === "connected";

  // The open text channel is read while the window has focus and the list is at the bottom.
  const reading = v.openText;
  if (reading !== null && state.focused && state.atBottom && !state.markedUnread.has(reading)) {
    state.unread.set(reading, 0);
    state.mentions.set(reading, 0);
  }

  const n = v.notifications;
  if (n.paused && n.pausedUntil !== null && n.pausedUntil * 1000 <= wallNow) {
    v.notifications = { ...n, paused: false, pausedUntil: null };
  }

  state.typing = state.typing.filter((t) => t.until > wallNow);
  const typing = v.openText === null ? [] : state.typing.filter((t) => t.channel === v.openText).map((t) => t.person);
  v.typing = sameList(typing, prev.typing) ? prev.typing : typing;

  const micWanted = connected && (v.channel !== null || v.micTest);
  v.mic = !micWanted ? "closed" : state.scenario.nomic ? "failed" : "open";
  if (v.stats) {
    const open = v.mic === "open";
    v.stats = { ...v.stats, aec: open ? aecState(v) : null, inputRate: open ? 48000 : null };
  }

  if (v.openText === null) v.pins = null;
  v.sending = connected && !v.muted && v.screen !== "voiceTest" && (v.transmit !== "pushToTalk" || v.pttHeld);
  v.chatTarget = v.openText ?? v.channel;

  v.channels = v.channels.map((c): ChannelView => {
    if (c.kind !== "text") return c;
    const unread = state.unread.get(c.id) ?? 0;
    const mentions = state.mentions.get(c.id) ?? 0;
    const notify = state.notify.get(c.id) ?? "mentions";
    return c.unread === unread && c.mentions === mentions && c.notify === notify ? c : { ...c, unread, mentions, notify };
  });
  return v;
}
