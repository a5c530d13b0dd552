// The channel rail: the server's name, the connection pill, the text channels with their marks,
// the voice channels with the people in them, the voice bar while in a call, the update button and
// the user's own panel.
import { BellOff, Hash, LogOut, Mic, MicOff, Radio, Volume2 } from "lucide-react";
import { Badge, IconButton, Pill, SectionLabel, cx } from "../kit";
import { Avatar } from "../people/Avatar";
import { serverTitle, silenceOf } from "../store/display";
import { dispatch, useView } from "../store/store";
import type { UserView, View } from "../store/view";
import { UpdateButton } from "../updates/UpdateButton";
import { shortcutLabels } from "../keys/shortcuts";
import { modKey } from "../store/platform";
import { connectionPill, speakingLine, textRow } from "./rows";

const keys = shortcutLabels(modKey);

function MemberRow({ user, view }: { user: UserView; view: View }) {
  const s = silenceOf(user, view);
  const speaking = user.speaking && !s.silenced;
  return (
    <li className="flex h-7 items-center gap-2 pl-7 text-sm" data-member={user.name}>
      <Avatar name={user.name} avatar={user.avatar} size={20} speaking={speaking} dim={s.silenced} />
      <span className={cx("min-w-0 flex-1 truncate", speaking ? "font-medium text-fg" : "text-muted")}>{user.name}</span>
      {s.silenced && <MicOff size={12} className="shrink-0 text-danger" aria-hidden />}
      {user.sharing !== null && <Badge tone="danger">LIVE</Badge>}
    </li>
  );
}

function VoiceBar({ view }: { view: View }) {
  const channel = view.channels.find((c) => c.id === view.channel);
  if (!channel) return null;
  const members = view.users.filter((u) => u.channelId === view.channel);
  const speakers = members.filter((u) => u.speaking && !silenceOf(u, view).silenced);
  const people = `${members.length} ${members.length === 1 ? "person" : "people"}`;
  const state = view.stale ? "Reconnecting" : view.openText === null ? "In the call" : "Back to the call";
  const who = speakers.map((u) => (u.isMe ? "you" : u.name)).join(", ");
  return (
    <section aria-label={view.stale ? "Voice reconnecting" : "Voice connected"} className="mx-3 mb-3 rounded-lg border border-line p-2" data-testid="voice-bar">
      <div className="flex items-start gap-1">
        <button
          type="button"
          className="min-w-0 flex-1 rounded-md px-1.5 py-1 text-left hover:bg-hover"
          aria-label={`${state} in ${channel.name}, ${people}${!view.stale && speakers.length ? `, ${who} speaking` : ""}`}
          onClick={() => dispatch({ type: "showVoiceChat" })}
        >
          <div className={cx("flex items-center gap-1.5 text-sm font-semibold", view.stale ? "text-warn" : "text-live")}>
            <span className={cx("size-2 rounded-full", view.stale ? "bg-warn" : "bg-live")} aria-hidden />
            {view.stale ? "Reconnecting…" : "Voice connected"}
          </div>
          <div className="flex items-center gap-2 pt-1">
            <span className="truncate text-sm font-medium">{channel.name}</span>
            <span className="flex -space-x-1">
              {members.slice(0, 5).map((u) => (
                <span key={u.id} title={u.name}>
                  <Avatar name={u.name} avatar={u.avatar} size={20} />
                </span>
              ))}
            </span>
            {members.length > 5 && <span className="text-xs text-muted">+{members.length - 5}</span>}
          </div>
          <div className={cx("truncate pt-0.5 text-xs", !view.stale && speakers.length ? "text-live" : "text-muted")} data-testid="voice-bar-line">
            {view.stale ? "Rejoining when back online" : speakingLine(speakers, members.length)}
          </div>
        </button>
        <IconButton label="Leave channel" title={`Leave channel (${keys.leave})`} tone="danger" onClick={() => dispatch({ type: "leave" })}>
          <LogOut size={15} aria-hidden />
        </IconButton>
      </div>
    </section>
  );
}

function UserPanel({ view }: { view: View }) {
  const me = view.users.find((u) => u.isMe);
  const name = me?.name || view.name || "You";
  const status = view.deafened
    ? "Deafened"
    : view.muted
      ? "Muted"
      : { connected: "Online", idle: "Offline", reconnecting: "Reconnecting…", connecting: "Connecting…" }[view.conn.kind];
  return (
    <footer className="flex h-14 shrink-0 items-center gap-2 border-t border-line px-3">
      <Avatar name={name} avatar={me?.avatar ?? view.avatar} size={32} level={me ? "me" : undefined} speaking={!!me?.speaking} dim={view.muted} />
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm font-medium">{name}</div>
        <div className={cx("truncate text-xs", status.endsWith("…") ? "text-warn" : "text-muted")}>{status}</div>
      </div>
      <IconButton
        label={view.muted ? "Unmute microphone" : "Mute microphone"}
        title={`${view.muted ? "Unmute" : "Mute"} (${keys.mute})`}
        tone={view.muted ? "danger" : "plain"}
        aria-pressed={view.muted}
        onClick={() => dispatch({ type: "toggleMute" })}
      >
        {view.muted ? <MicOff size={16} aria-hidden /> : <Mic size={16} aria-hidden />}
      </IconButton>
      <IconButton label="Disconnect" onClick={() => dispatch({ type: "disconnect" })}>
        <LogOut size={16} aria-hidden />
      </IconButton>
    </footer>
  );
}

export function Rail() {
  const v = useView();
  const voice = v.channels.filter((c) => c.kind === "voice");
  const text = v.channels.filter((c) => c.kind === "text");
  const host = v.server.split(":")[0];
  const pill = connectionPill(v.conn);
  return (
    <nav aria-label="Channels" className="flex h-full w-rail shrink-0 flex-col border-r border-line bg-bg" data-testid="rail">
      <header className="flex h-header shrink-0 items-center gap-2.5 border-b border-line px-3" style={{ paddingTop: "var(--titlebar-h)" }}>
        <span className="inline-flex size-8 shrink-0 items-center justify-center rounded-md bg-accent text-on-accent">
          <Radio size={16} aria-hidden />
        </span>
        <div className="min-w-0" aria-label={`${serverTitle(v.serverName)}, ${host}`}>
          <h2 className="truncate text-md leading-tight font-semibold" data-testid="server-name">
            {serverTitle(v.serverName)}
          </h2>
          <div className="truncate text-xs text-faint">{host}</div>
        </div>
      </header>
      {pill && (
        <div className="px-3 pt-2" aria-live="polite">
          <Pill tone={pill.tone}>{pill.text}</Pill>
        </div>
      )}
      <div className="scroll-thin flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto p-3">
        {text.length > 0 && (
          <section className="flex flex-col gap-0.5">
            <SectionLabel className="px-2 pb-1">Text channels</SectionLabel>
            {text.map((c) => {
              const open = v.openText === c.id;
              const row = textRow(c, open);
              return (
                <button
                  key={c.id}
                  type="button"
                  aria-label={row.label}
                  onClick={() => dispatch({ type: "openText", channelId: c.id })}
                  className={cx("flex h-8 w-full items-center gap-2 rounded-md px-2 text-left hover:bg-hover", open && "bg-active", row.bold ? "font-semibold text-fg" : "text-muted")}
                >
                  <Hash size={15} aria-hidden />
                  <span className="flex-1 truncate">{c.name}</span>
                  {row.mark?.kind === "off" && <BellOff size={13} aria-hidden />}
                  {row.mark?.kind === "mentions" && <Badge tone="ink">{row.mark.text}</Badge>}
                  {row.mark?.kind === "count" && <Badge>{row.mark.text}</Badge>}
                  {row.mark?.kind === "dot" && <span className="size-1.5 rounded-full bg-fg" aria-hidden />}
                </button>
              );
            })}
          </section>
        )}
        {voice.length > 0 && (
          <section className="flex flex-col gap-0.5">
            <SectionLabel className="px-2 pb-1">Voice channels</SectionLabel>
            {voice.map((c) => {
              const here = v.channel === c.id;
              const members = v.users.filter((u) => c.members.includes(u.id));
              const people = `${c.members.length} ${c.members.length === 1 ? "person" : "people"}`;
              return (
                <div key={c.id}>
                  <button
                    type="button"
                    onClick={() => dispatch({ type: "join", channelId: c.id })}
                    aria-label={`${c.name}${c.echo ? " (echo test)" : ""}, ${people}${here ? ", you are here" : ""}`}
                    className={cx("flex h-8 w-full items-center gap-2 rounded-md px-2 text-left hover:bg-hover", here && v.openText === null && "bg-active", here && "font-semibold")}
                    data-channel={c.name}
                  >
                    <Volume2 size={15} className="text-muted" aria-hidden />
                    <span className="flex-1 truncate">{c.name}</span>
                    {c.echo && <Badge>Echo</Badge>}
                  </button>
                  {members.length > 0 && (
                    <ul aria-label={`In ${c.name}`} data-members={c.name}>
                      {members.map((u) => (
                        <MemberRow key={u.id} user={u} view={v} />
                      ))}
                    </ul>
                  )}
                </div>
              );
            })}
          </section>
        )}
      </div>
      <VoiceBar view={v} />
      <UpdateButton style={{ margin: "0 12px 12px" }} />
      <UserPanel view={v} />
    </nav>
  );
}
