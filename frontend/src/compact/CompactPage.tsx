// The compact window's page: one person in view (the one speaking, or the last to speak) under a
// thin bar of call controls.
import { useEffect, useRef } from "react";
import { Camera, CameraOff, LogOut, Maximize2, Mic, MicOff, Users } from "lucide-react";
import { transport } from "../bridge";
import { Badge, IconButton, cx } from "../kit";
import { bareMEnabled, shortcutLabels } from "../keys/shortcuts";
import { toggleCamera } from "../controls/camera";
import { Avatar } from "../people/Avatar";
import { steppedFade } from "../kit/sharedFadeClock";
import { DeafenButton, NameTag } from "../people/parts";
import { peopleCount, shownState, stateWords, userPhoto } from "../people/rules";
import { modKey } from "../store/platform";
import { dispatch, useSpeakingUsers, useView } from "../store/store";
import { silenceOf } from "../store/display";
import type { View } from "../store/view";
import { featuredPerson } from "./featured";
import { CameraTile } from "../video/CameraTile";
import { platformHasDecoder } from "../video/decoder";
import { videoShown } from "../video/rules";

const keys = shortcutLabels(modKey);

/** What a key press in the compact window does, or null. */
export function compactKey(e: Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "shiftKey" | "repeat" | "altKey">, bareM: boolean): "full" | "mute" | "deafen" | null {
  const mod = e.metaKey || e.ctrlKey;
  const k = e.key.toLowerCase();
  if (mod && e.shiftKey) {
    if (k === "p") return "full";
    if (k === "m") return "mute";
    if (k === "d") return "deafen";
    return null;
  }
  if (!mod && !e.shiftKey && !e.repeat && !e.altKey && k === "m" && bareM) return "mute";
  return null;
}

export function CompactPage() {
  const v = useView();
  const remembered = useRef<number | null>(null);
  const viewRef = useRef(v);
  viewRef.current = v;
  const channel = v.channel !== null ? (v.channels.find((c) => c.id === v.channel) ?? null) : null;
  const people = v.channel === null ? [] : v.users.filter((u) => u.channelId === v.channel);
  const speaking = new Set(useSpeakingUsers(people).map((u) => u.id));
  const { person, remember } = featuredPerson(people, (u) => speaking.has(u.id) && !silenceOf(u, v).silenced, remembered.current);
  remembered.current = remember;

  useEffect(() => {
    const down = (e: KeyboardEvent) => {
      const action = compactKey(e, bareMEnabled());
      if (!action) return;
      if (e.metaKey || e.ctrlKey) e.preventDefault();
      if (action === "full") transport.compactMode(false);
      else dispatch({ type: action === "mute" ? "toggleMute" : "toggleDeafen" });
    };
    window.addEventListener("keydown", down);
    return () => window.removeEventListener("keydown", down);
  }, []);

  return (
    <div className="flex h-full w-full flex-col bg-bg text-fg" data-role="compact" data-testid="compact-page">
      <div className="flex h-8 shrink-0 items-center gap-1 pr-1 pl-[80px]" data-drag-region>
        <span className="min-w-0 flex-1 truncate text-sm font-semibold" data-testid="compact-channel">
          {channel ? channel.name : "Not in a channel"}
        </span>
        {channel && (
          <span className="flex shrink-0 items-center gap-1 text-xs text-muted" aria-label={peopleCount(people.length)}>
            <Users size={12} aria-hidden />
            {people.length}
          </span>
        )}
        <IconButton
          label={v.muted ? "Unmute" : "Mute"}
          title={v.muted ? `Unmute (${keys.mute})` : `Mute (${keys.mute})`}
          tone={v.muted ? "danger" : "plain"}
          aria-pressed={v.muted}
          onClick={() => dispatch({ type: "toggleMute" })}
        >
          {v.muted ? <MicOff size={15} aria-hidden /> : <Mic size={15} aria-hidden />}
        </IconButton>
        <DeafenButton />
        {channel && <CompactCamera v={v} />}
        <IconButton label="Back to the full window" title={`Back to the full window (${keys.compact})`} onClick={() => transport.compactMode(false)}>
          <Maximize2 size={15} aria-hidden />
        </IconButton>
        {channel && (
          <IconButton
            label="Leave channel"
            title={`Leave channel (${keys.leave})`}
            tone="danger"
            onClick={() => {
              dispatch({ type: "leave" });
              transport.compactMode(false);
            }}
          >
            <LogOut size={15} aria-hidden />
          </IconButton>
        )}
      </div>
      <div className="min-h-0 flex-1 px-2 pb-2">{person && <Featured v={v} user={person} speaking={speaking.has(person.id)} others={people.filter((u) => u.id !== person.id && u.sharing !== null)} />}</div>
    </div>
  );
}

function CompactCamera({ v }: { v: View }) {
  const on = v.camera.state !== "off";
  const label = on ? "Turn camera off" : "Turn camera on";
  return (
    <IconButton
      label={label}
      title={`${label} (${keys.camera})`}
      tone={on ? "solid" : "plain"}
      aria-pressed={on}
      onClick={() => {
        if (!toggleCamera(v)) transport.compactMode(false);
      }}
    >
      {on ? <Camera size={15} aria-hidden /> : <CameraOff size={15} aria-hidden />}
    </IconButton>
  );
}

function Featured({ v, user, speaking, others }: { v: View; user: View["users"][number]; speaking: boolean; others: View["users"] }) {
  const shown = shownState(user, v, speaking);
  const label = `${user.name}${user.isMe ? " (you)" : ""}${shown.speaking ? ", speaking" : ""}${stateWords(shown)}`;
  return (
    <div
      role="group"
      aria-label={label}
      data-featured={user.name}
      className={cx("relative flex size-full items-center justify-center overflow-hidden rounded-lg border border-line bg-raised")}
    >
      <div aria-hidden {...steppedFade} className="pointer-events-none absolute inset-0 bg-live transition-opacity duration-(--duration-slow)" style={{ opacity: shown.speaking ? 0.08 : 0 }} />
      {videoShown(user, platformHasDecoder()) ? (
        // A new tile for each featured person; the compact page always decodes in the page.
        <CameraTile key={user.id} user={user} talking={shown.speaking} fill fit="contain" />
      ) : (
        <Avatar name={user.name} avatar={user.avatar} photo={userPhoto(user)} size={72} level={user.isMe ? "me" : user.id} speaking={shown.speaking} dim={shown.silenced} />
      )}
      <div aria-hidden {...steppedFade} className="pointer-events-none absolute inset-0 rounded-lg border-3 border-live transition-opacity" style={{ opacity: shown.speaking ? 1 : 0 }} />
      <NameTag user={user} shown={shown} pinned={false} note={null}>
        {user.sharing !== null && (
          <Badge tone="danger" title={user.isMe ? "You are sharing your screen" : `${user.name} is sharing a screen`}>
            LIVE
          </Badge>
        )}
      </NameTag>
      {others.length > 0 && (
        <span className="absolute top-2 left-2">
          <Badge tone="danger" title={`${others.map((o) => (o.isMe ? "You are" : `${o.name} is`)).join(", ")} sharing a screen`}>
            LIVE
          </Badge>
        </span>
      )}
    </div>
  );
}
