// The call stage: the header with the channel, the layout choice and the chat toggle, and the tiles
// of everyone in the user's voice channel as an even grid, a one-to-one call with a floating self
// view, or a focus tile with a strip; the way into a call when the user is in none.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { Copy, Grid2x2, Headphones, MessageSquare, PanelLeft, Presentation, Radio, Repeat, Sparkles, UserPlus, AudioWaveform, Check } from "lucide-react";
import { transport } from "../bridge";
import { Badge, Button, IconButton, IconTile, Segmented } from "../kit";
import { Avatar } from "../people/Avatar";
import { ParticipantTile, type TileRect } from "../people/ParticipantTile";
import { bestVoiceChannel, micDisplay, micNote, whoIsThere } from "../people/rules";
import { PREFS, usePrefOf } from "../store/prefs";
import { silenceOf } from "../store/display";
import { dispatch, useView } from "../store/store";
import type { U32, UserView, View } from "../store/view";
import { SpeakerHold, cornerOf, evenGrid, focusLayout, nextCallOrder, selfViewRect, type Corner } from "./layout";

const DRAG_THRESHOLD = 4;

export interface CallStageProps {
  chatOpen: boolean;
  unread: number;
  onToggleChat(): void;
  onShowRail?(): void;
  narrow: boolean;
}

const LAYOUTS = [
  { id: "auto" as const, label: "Auto", icon: <Sparkles size={14} aria-hidden />, hint: "Everyone in a grid; one big tile while something is pinned or shared" },
  { id: "grid" as const, label: "Grid", icon: <Grid2x2 size={14} aria-hidden />, hint: "Everyone the same size, a watched screen too" },
  { id: "speaker" as const, label: "Speaker", icon: <Presentation size={14} aria-hidden />, hint: "Whoever talks large, everyone else in a strip" },
];

/** A tile's place: the user and the rectangle. */
interface Placed {
  user: UserView;
  rect: TileRect;
}

/** Lays out the people (in call order) in a `W` × `H` area. */
export function placeTiles(
  people: UserView[],
  W: number,
  H: number,
  opts: { mode: "grid" | "focus"; focusId: U32 | null; selfHidden: boolean; corner: Corner },
): { tiles: Placed[]; overflow: { rect: TileRect; users: UserView[] } | null } {
  const items = opts.selfHidden ? people.filter((u) => !u.isMe) : people;
  if (items.length === 0 || W <= 0 || H <= 0) return { tiles: [], overflow: null };
  if (opts.mode === "grid") {
    const me = items.find((u) => u.isMe);
    if (me && people.length === 2 && items.length === 2) {
      const other = items.find((u) => !u.isMe)!;
      const g = evenGrid(1, W, H)!;
      return {
        tiles: [
          { user: me, rect: { ...selfViewRect(W, H, opts.corner), raised: true, glide: true } },
          { user: other, rect: { ...g.rects[0], glide: true } },
        ],
        overflow: null,
      };
    }
    const g = evenGrid(items.length, W, H);
    return { tiles: g ? items.map((user, i) => ({ user, rect: { ...g.rects[i], glide: true } })) : [], overflow: null };
  }
  const focus = items.find((u) => u.id === opts.focusId) ?? items[0];
  const others = items.filter((u) => u !== focus);
  const f = focusLayout(others.length, W, H);
  const tiles: Placed[] = [{ user: focus, rect: { ...f.focus, glide: true } }];
  const shown = f.overflow > 0 ? f.slots.length - 1 : f.slots.length;
  const last = f.slots[f.slots.length - 1];
  others.forEach((user, i) => {
    tiles.push({ user, rect: i < shown ? { ...f.slots[i], glide: true } : { ...last, glide: true, hidden: true } });
  });
  return { tiles, overflow: f.overflow > 0 ? { rect: last, users: others.slice(shown) } : null };
}

function useSize(el: React.RefObject<HTMLElement | null>): { w: number; h: number } {
  const [size, setSize] = useState({ w: 0, h: 0 });
  useLayoutEffect(() => {
    const node = el.current;
    if (!node) return;
    const measure = () => setSize({ w: node.clientWidth, h: node.clientHeight });
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(node);
    return () => ro.disconnect();
  }, [el]);
  return size;
}

export function CallStage({ chatOpen, unread, onToggleChat, onShowRail, narrow }: CallStageProps) {
  const v = useView();
  const channel = v.channels.find((c) => c.id === v.channel) ?? null;
  const people = v.users.filter((u) => v.channel !== null && u.channelId === v.channel);
  const speakingCount = people.filter((u) => u.speaking && !silenceOf(u, v).silenced).length;
  const [layout, setLayout] = usePrefOf(PREFS.stageLayout);
  return (
    <section aria-label="Channel" className="flex min-h-0 min-w-0 flex-1 flex-col" data-testid="stage">
      <header className="flex h-header shrink-0 items-center gap-3 px-5" data-drag-region>
        {narrow && onShowRail && (
          <IconButton label="Channels" onClick={onShowRail}>
            <PanelLeft size={16} aria-hidden />
          </IconButton>
        )}
        {channel ? (
          <>
            <h2 className="truncate text-lg font-bold">{channel.name}</h2>
            <span className="hidden text-sm text-muted sm:inline" data-testid="stage-count">
              {people.length} {people.length === 1 ? "person" : "people"}
              {speakingCount > 0 && <span className="text-live"> · {speakingCount} speaking</span>}
            </span>
            <div className="ml-auto flex items-center gap-2">
              <Segmented
                label="Layout"
                markerId="stage-layout"
                value={layout}
                onChange={setLayout}
                options={LAYOUTS.map((o) => ({ id: o.id, icon: o.icon, hint: o.hint, label: <span className="hidden xl:inline">{o.label}</span> }))}
              />
              <span className="relative">
                <Button size="sm" aria-pressed={chatOpen} aria-label={unread > 0 ? `Chat, ${unread} unread` : "Chat"} icon={<MessageSquare size={14} aria-hidden />} onClick={onToggleChat}>
                  Chat
                </Button>
                {!chatOpen && unread > 0 && (
                  <Badge tone="ink" className="absolute -top-1.5 -right-1.5">
                    {unread > 9 ? "9+" : unread}
                  </Badge>
                )}
              </span>
            </div>
          </>
        ) : (
          <h2 className="text-lg font-bold text-faint">No channel</h2>
        )}
      </header>
      {channel ? <InChannel key={channel.id} view={v} people={people} layout={layout} /> : <NoChannel view={v} />}
    </section>
  );
}

function NoChannel({ view }: { view: View }) {
  const best = bestVoiceChannel(view.channels);
  const there = best ? view.users.filter((u) => best.members.includes(u.id)) : [];
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 pb-[104px] text-center">
      <IconTile size={48}>
        <Headphones size={22} aria-hidden />
      </IconTile>
      <h3 className="text-md font-semibold">You're not in a channel</h3>
      <p className="text-muted">Pick one on the left to start talking.</p>
      {best && (
        <Button variant="primary" icon={<Radio size={15} aria-hidden />} onClick={() => dispatch({ type: "join", channelId: best.id })}>
          Join {best.name}
        </Button>
      )}
      {there.length > 0 && (
        <div className="flex items-center gap-2 text-sm text-muted">
          <span className="flex -space-x-1.5">
            {there.slice(0, 4).map((u) => (
              <Avatar key={u.id} name={u.name} avatar={u.avatar} size={20} />
            ))}
          </span>
          {whoIsThere(there.map((u) => u.name))}
        </div>
      )}
    </div>
  );
}

function InChannel({ view, people, layout }: { view: View; people: UserView[]; layout: "auto" | "grid" | "speaker" }) {
  const area = useRef<HTMLDivElement>(null);
  const { w, h } = useSize(area);
  const [corner, setCorner] = usePrefOf(PREFS.stageSelfCorner);
  const [drag, setDrag] = useState<{ dx: number; dy: number; glide: boolean } | null>(null);
  const [pin, setPin] = useState<U32 | null>(null);
  const order = useRef<U32[]>([]);
  order.current = nextCallOrder(order.current, people.map((u) => u.id), view.me);
  const byId = new Map(people.map((u) => [u.id, u]));
  const ordered = order.current.map((id) => byId.get(id)!).filter(Boolean);

  // The active speaker, changed at most every 1.5 s.
  const hold = useMemo(() => new SpeakerHold(), []);
  const [active, setActive] = useState<U32 | null>(null);
  const [retry, setRetry] = useState(0);
  const speakingIds = ordered.filter((u) => !u.isMe && u.speaking && !silenceOf(u, view).silenced).map((u) => u.id);
  const speakingKey = speakingIds.join(",");
  useEffect(() => {
    const r = hold.update(speakingKey ? speakingKey.split(",").map(Number) : [], performance.now());
    setActive(r.active);
    if (r.retryAt === null) return;
    const t = setTimeout(() => setRetry((n) => n + 1), r.retryAt - performance.now());
    return () => clearTimeout(t);
  }, [hold, speakingKey, retry]);

  const pinned = pin !== null && byId.has(pin) ? pin : null;
  const mode = pinned !== null || layout === "speaker" ? "focus" : "grid";
  const focusId = pinned ?? (active !== null && byId.has(active) ? active : (ordered.find((u) => !u.isMe)?.id ?? view.me));
  const placed = placeTiles(ordered, w, h, { mode, focusId, selfHidden: false, corner });
  const { overflow } = placed;
  const tiles = placed.tiles.map((t) => (t.rect.raised && drag ? { ...t, rect: { ...t.rect, dx: drag.dx, dy: drag.dy, glide: drag.glide } } : t));
  const self = placed.tiles.find((t) => t.rect.raised);

  // Dragging the floating self view: it follows the pointer after 4 px and settles in the corner
  // whose quarter holds its centre.
  const onPointerDown = (e: React.PointerEvent) => {
    if (e.button !== 0 || !self) return;
    const tile = (e.target as HTMLElement).closest<HTMLElement>("[data-user-id]");
    if (!tile || Number(tile.dataset.userId) !== self.user.id) return;
    const x0 = e.clientX;
    const y0 = e.clientY;
    let moved = false;
    const move = (m: PointerEvent) => {
      const dx = m.clientX - x0;
      const dy = m.clientY - y0;
      if (!moved && Math.hypot(dx, dy) < DRAG_THRESHOLD) return;
      moved = true;
      setDrag({ dx, dy, glide: false });
    };
    const up = (u: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      if (!moved) return;
      const r = self.rect;
      const x = r.x + u.clientX - x0;
      const y = r.y + u.clientY - y0;
      const next = cornerOf(x + r.w / 2, y + r.h / 2, w, h);
      const target = selfViewRect(w, h, next);
      setCorner(next);
      // Stay where dropped, then slide into the corner two frames later.
      setDrag({ dx: x - target.x, dy: y - target.y, glide: false });
      requestAnimationFrame(() => requestAnimationFrame(() => setDrag({ dx: 0, dy: 0, glide: true })));
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  const note = micNote(micDisplay(view), view.muted);
  const photo = (u: UserView) => (u.avatarPhoto && u.personId !== null ? transport.photoUrl(u.personId, u.avatarPhoto) : null);

  const onDoubleClick = (e: MouseEvent) => {
    const id = Number((e.target as HTMLElement).closest<HTMLElement>("[data-user-id]")?.dataset.userId);
    if (Number.isFinite(id)) setPin((p) => (p === id ? null : id));
  };

  return (
    <div className="rise flex min-h-0 flex-1 flex-col px-5 pb-[104px]">
      {micDisplay(view) === "failed" && (
        <div className="mx-auto mb-3 w-full max-w-[460px] rounded-md border border-warn/60 p-3 text-sm" role="alert">
          <div className="font-semibold">No microphone: the others can't hear you</div>
          <div className="text-muted">You still hear them. Check that one is plugged in and that Dovrin may use it.</div>
        </div>
      )}
      <div ref={area} className="relative min-h-0 flex-1" onDoubleClick={onDoubleClick} onPointerDown={onPointerDown} data-testid="tile-area" data-mode={mode}>
        {tiles.map(({ user, rect }) => (
          <ParticipantTile
            key={user.id}
            user={user}
            muted={view.muted}
            deafened={view.deafened}
            micNote={user.isMe ? note : null}
            rect={rect}
            pinned={pinned === user.id}
            photoUrl={photo(user)}
          />
        ))}
        {overflow && (
          <button
            type="button"
            className="absolute flex items-center justify-center gap-1 rounded-lg border border-line bg-raised font-semibold"
            style={{ left: overflow.rect.x, top: overflow.rect.y, width: overflow.rect.w, height: overflow.rect.h }}
            aria-label={`${overflow.users.length} more: ${overflow.users.map((u) => u.name).join(", ")}`}
            title={overflow.users.map((u) => u.name).join(", ")}
            onClick={() => setPin(overflow.users[0].id)}
            data-testid="overflow"
          >
            +{overflow.users.length}
          </button>
        )}
      </div>
      {people.length <= 1 && <EmptyRoom view={view} />}
    </div>
  );
}

function EmptyRoom({ view }: { view: View }) {
  const channel = view.channels.find((c) => c.id === view.channel);
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(t);
  }, [copied]);
  if (channel?.echo) {
    return (
      <div className="flex flex-col items-center gap-1.5 pt-4 text-center" data-testid="empty-room">
        <Repeat size={20} className="text-muted" aria-hidden />
        <div className="font-semibold">Echo channel</div>
        <p className="text-sm text-muted">Talk and you'll hear yourself back through the server — a full round-trip test.</p>
      </div>
    );
  }
  return (
    <div className="flex flex-col items-center gap-1.5 pt-4 text-center" data-testid="empty-room">
      <UserPlus size={20} className="text-muted" aria-hidden />
      <div className="font-semibold">It's just you in {channel?.name ?? "this channel"}</div>
      <p className="max-w-[420px] text-sm text-muted">Friends who join show up here. Someone new needs an invite link from the server's owner (admin panel).</p>
      <div className="flex gap-2 pt-1">
        <Button
          size="sm"
          title={view.server}
          icon={copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
          onClick={() => {
            navigator.clipboard?.writeText(view.server).then(
              () => setCopied(true),
              () => {},
            );
          }}
        >
          {copied ? "Address copied" : "Copy server address"}
        </Button>
        <Button variant="ghost" size="sm" icon={<AudioWaveform size={14} aria-hidden />} onClick={() => dispatch({ type: "openVoiceTest" })}>
          Test your mic
        </Button>
      </div>
    </div>
  );
}

