// The Notifications section: the desktop banners, the pause choices or the pause status, and the
// notification level of each text channel.
import { useEffect, useRef } from "react";
import { BellOff, Hash } from "lucide-react";
import { Button, Checkbox, Panel, Segmented, cx } from "../kit";
import { focusIsLoose, focusQuietly } from "../kit/focus";
import type { NotifyLevel } from "../store/view";
import type { SectionProps } from "./AudioSection";
import { Heading, Note } from "./parts";
import { PAUSE_CHOICES, pauseStatus, pauseUntil } from "./pause";

const LEVELS: { id: NotifyLevel; label: string; hint: string }[] = [
  { id: "all", label: "All", hint: "Every new message" },
  { id: "mentions", label: "Mentions", hint: "Only @you and @everyone" },
  { id: "off", label: "Nothing", hint: "No notifications, no count" },
];

export function NotificationsSection({ view, dispatch }: SectionProps) {
  const n = view.notifications;
  const connected = view.conn.kind === "connected";
  const texts = view.channels.filter((c) => c.kind === "text");
  const pauseBlock = useRef<HTMLDivElement>(null);
  const firstPaused = useRef(n.paused);

  // When the pause changes while nothing has the focus, the block's first button takes it.
  useEffect(() => {
    if (firstPaused.current === n.paused) return;
    firstPaused.current = n.paused;
    if (focusIsLoose(null)) focusQuietly(pauseBlock.current?.querySelector("button"));
  }, [n.paused]);

  return (
    <div className="flex flex-col gap-6">
      <div className="flex flex-col gap-3">
        <div className="flex flex-col gap-1">
          <Checkbox label="Desktop notifications" checked={n.desktop} onChange={(on) => dispatch({ type: "setDesktopNotifications", on })} />
          <Note>A banner for new messages, by each channel's level below. Off, unread counts still show.</Note>
        </div>
        <div className="flex flex-col gap-1">
          <Checkbox label="Show message text in notifications" checked={n.showText} disabled={!n.desktop} onChange={(on) => dispatch({ type: "setNotificationText", on })} />
          <Note>Off, a banner only says who and where, like “Quenra mentioned you in #genel”.</Note>
        </div>
        <Checkbox label="Dock badge with unread mentions" checked={n.dockBadge} onChange={(on) => dispatch({ type: "setDockBadge", on })} />
      </div>
      <section className="flex flex-col gap-2">
        <Heading>Pause notifications</Heading>
        <div ref={pauseBlock}>
          {n.paused ? (
            <Panel className="flex items-center gap-3 p-3">
              <BellOff size={16} className="shrink-0 text-muted" aria-hidden />
              <span className="flex-1 text-sm" data-testid="pause-status">
                {pauseStatus(n.pausedUntil, Date.now())}
              </span>
              <Button size="sm" variant="outline" onClick={() => dispatch({ type: "resumeNotifications" })}>
                Resume
              </Button>
            </Panel>
          ) : (
            <div className="flex flex-wrap gap-2">
              {PAUSE_CHOICES.map((c) => (
                <Button key={c.id} size="sm" variant="outline" onClick={() => dispatch({ type: "pauseNotifications", until: pauseUntil(c.id, Date.now()) })}>
                  {c.label}
                </Button>
              ))}
            </div>
          )}
        </div>
        <Note>No banners while paused; unread counts and the Dock badge carry on.</Note>
      </section>
      <section className="flex flex-col gap-2">
        <Heading hint={connected ? undefined : "Connect to change them"}>Channels</Heading>
        {texts.length === 0 ? (
          <Note>No text channels yet.</Note>
        ) : (
          <Panel className="divide-y divide-line">
            {texts.map((c) => (
              <div key={c.id} className="flex items-center gap-2 px-3 py-2" data-notify-channel={c.name}>
                <Hash size={14} className="shrink-0 text-muted" aria-hidden />
                <span className="min-w-0 flex-1 truncate text-sm">{c.name}</span>
                <fieldset disabled={!connected} className={cx(!connected && "pointer-events-none opacity-50")}>
                  <Segmented
                    label={`Notifications for #${c.name}`}
                    markerId={`settings-notify-${c.id}`}
                    value={c.notify}
                    options={LEVELS}
                    onChange={(level) => dispatch({ type: "setNotify", channelId: c.id, level })}
                  />
                </fieldset>
              </div>
            ))}
          </Panel>
        )}
        <Note>Mentions is the default. Nothing also hides the channel's unread count.</Note>
      </section>
    </div>
  );
}
