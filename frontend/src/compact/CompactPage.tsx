// The compact call window's page: a thin bar of call controls above the one person in view.
import { useEffect, useRef } from "react";
import { Camera, CameraOff, HeadphoneOff, Headphones, LogOut, Maximize2, Mic, MicOff, Users } from "lucide-react";
import { transport } from "../bridge";
import { Badge, IconButton, cx } from "../kit";
import { bareMEnabled, shortcutLabels } from "../keys/shortcuts";
import { Avatar } from "../people/Avatar";
import { silenceOf } from "../store/display";
import { modKey } from "../store/platform";
import { dispatch, useView } from "../store/store";
import { toggleCamera } from "../controls/camera";
import { featuredPerson } from "./featured";

const keys = shortcutLabels(modKey);
const back = () => transport.compactMode(false);

export function CompactPage() {
  const v = useView();
  const remembered = useRef({ id: null as number | null });
  const channel = v.channels.find((c) => c.id === v.channel) ?? null;
  const people = v.users.filter((u) => v.channel !== null && u.channelId === v.channel);
  const featured = featuredPerson(people, v, remembered.current);

  useEffect(() => {
    const down = (e: KeyboardEvent) => {
      const command = e.metaKey || e.ctrlKey;
      const key = e.key.toLowerCase();
      if (command && e.shiftKey && !e.altKey && "pmd".includes(key) && key.length === 1) {
        e.preventDefault();
        if (key === "p") back();
        else dispatch({ type: key === "m" ? "toggleMute" : "toggleDeafen" });
      } else if (key === "m" && !command && !e.shiftKey && !e.repeat && bareMEnabled()) {
        dispatch({ type: "toggleMute" });
      }
    };
    window.addEventListener("keydown", down);
    return () => window.removeEventListener("keydown", down);
  }, []);

  const cameraOn = v.camera.state !== "off";
  const state = featured ? silenceOf(featured, v) : null;
  const speaking = !!featured && featured.speaking && !state!.silenced;
  const sharers = people.filter((u) => u.sharing !== null && u !== featured);
  return (
    <div className="flex h-full w-full flex-col bg-bg text-fg" data-role="compact">
      <div className="flex h-8 shrink-0 items-center gap-1 pr-2 pl-20" data-drag-region>
        <span className="min-w-0 flex-1 truncate text-sm font-semibold">{channel ? channel.name : "Not in a channel"}</span>
        {channel && (
          <span className="flex items-center gap-1 text-xs text-muted" aria-label={`${people.length} ${people.length === 1 ? "person" : "people"}`}>
            <Users size={12} aria-hidden />
            {people.length}
          </span>
        )}
        <IconButton
          label={v.muted ? "Unmute" : "Mute"}
          title={`${v.muted ? "Unmute" : "Mute"} (${keys.mute})`}
          tone={v.muted ? "danger" : "plain"}
          onClick={() => dispatch({ type: "toggleMute" })}
        >
          {v.muted ? <MicOff size={15} aria-hidden /> : <Mic size={15} aria-hidden />}
        </IconButton>
        <IconButton label={v.deafened ? "Undeafen" : "Deafen"} tone={v.deafened ? "danger" : "plain"} onClick={() => dispatch({ type: "toggleDeafen" })}>
          {v.deafened ? <HeadphoneOff size={15} aria-hidden /> : <Headphones size={15} aria-hidden />}
        </IconButton>
        {channel && (
          <IconButton
            label={cameraOn ? "Turn camera off" : "Turn camera on"}
            title={`${cameraOn ? "Turn camera off" : "Turn camera on"} (${keys.camera})`}
            tone={cameraOn ? "solid" : "plain"}
            aria-pressed={cameraOn}
            onClick={() => {
              if (!toggleCamera(v)) back();
            }}
          >
            {cameraOn ? <Camera size={15} aria-hidden /> : <CameraOff size={15} aria-hidden />}
          </IconButton>
        )}
        <IconButton label="Back to the full window" title={`Back to the full window (${keys.compact})`} onClick={back}>
          <Maximize2 size={15} aria-hidden />
        </IconButton>
        {channel && (
          <IconButton
            label="Leave channel"
            title={`Leave channel (${keys.leave})`}
            tone="danger"
            onClick={() => {
              dispatch({ type: "leave" });
              back();
            }}
          >
            <LogOut size={15} aria-hidden />
          </IconButton>
        )}
      </div>
      <div className="relative min-h-0 flex-1 px-2 pb-2">
        {featured && state && (
          <div
            role="group"
            aria-label={`${featured.name}${featured.isMe ? " (you)" : ""}${speaking ? ", speaking" : ""}${state.deafened ? ", deafened" : state.muted ? ", muted" : ""}${state.forMe ? ", muted for you" : ""}`}
            data-featured={featured.name}
            className="relative flex h-full items-center justify-center overflow-hidden rounded-lg border border-line bg-raised"
          >
            <div className={cx("absolute inset-0 bg-live transition-opacity duration-(--duration-slow)", speaking ? "opacity-8" : "opacity-0")} aria-hidden />
            <Avatar
              name={featured.name}
              avatar={featured.avatar}
              photo={featured.avatarPhoto && featured.personId !== null ? transport.photoUrl(featured.personId, featured.avatarPhoto) : null}
              size={72}
              level={featured.isMe ? "me" : featured.id}
              speaking={speaking}
              dim={state.silenced}
            />
            <div className={cx("pointer-events-none absolute inset-0 rounded-lg border-3 border-live", speaking ? "opacity-100" : "opacity-0")} aria-hidden />
            <div className="absolute bottom-2 left-2 flex max-w-[calc(100%-16px)] items-center gap-1.5 rounded-md bg-bg/80 px-2 py-1 text-xs font-medium">
              <span className="truncate">{featured.name}</span>
              {featured.sharing !== null && (
                <Badge tone="danger" title={featured.isMe ? "You are sharing your screen" : `${featured.name} is sharing a screen`}>
                  LIVE
                </Badge>
              )}
            </div>
            {sharers.length > 0 && (
              <Badge
                tone="danger"
                className="absolute top-2 left-2"
                title={`${sharers.map((u) => (u.isMe ? "You are" : `${u.name} is`)).join(", ")} sharing a screen`}
              >
                LIVE
              </Badge>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
