// The two small flows of the main page that span several Views: opening a text channel after
// connecting, and reconnecting under a new name.
import { lastTextKey } from "../store/prefs";
import { readRaw } from "../store/storage";
import type { Action, U32, View } from "../store/view";

/** The text channel to open once connected: the one last open on this server, else the first. */
export function autoOpenChannel(v: View, stored: string | null = readRaw(lastTextKey(v.server))): U32 | null {
  const texts = v.channels.filter((c) => c.kind === "text");
  const last = stored !== null && /^\d+$/.test(stored) ? texts.find((c) => c.id === Number(stored)) : undefined;
  return (last ?? texts[0])?.id ?? null;
}

/** A running rename: what to restore once connected under the new name. */
export interface RenameFlow {
  channel: U32 | null;
  openText: U32 | null;
  started: boolean;
}

/** The actions that start a rename. */
export function startRename(v: View, name: string): { flow: RenameFlow; actions: Action[] } {
  return {
    flow: { channel: v.channel, openText: v.openText, started: false },
    actions: [{ type: "disconnect" }, { type: "connect", server: v.server, name, token: v.token }],
  };
}

/** One View's step of a rename: the flow that continues (null when it ends) and the actions to send. */
export function stepRename(flow: RenameFlow, v: View): { flow: RenameFlow | null; actions: Action[]; autoOpened: boolean } {
  const kind = v.conn.kind;
  if (kind === "connecting" || kind === "reconnecting") return { flow: { ...flow, started: true }, actions: [], autoOpened: false };
  if (kind === "idle" && (flow.started || v.error)) return { flow: null, actions: [], autoOpened: false };
  if (kind === "connected" && flow.started && v.channels.length > 0) {
    const actions: Action[] = [];
    const exists = (id: U32 | null) => id !== null && v.channels.some((c) => c.id === id);
    if (flow.channel !== null && flow.channel !== v.channel && exists(flow.channel)) actions.push({ type: "join", channelId: flow.channel });
    if (exists(flow.openText)) actions.push({ type: "openText", channelId: flow.openText! });
    return { flow: null, actions, autoOpened: true };
  }
  return { flow, actions: [], autoOpened: false };
}
