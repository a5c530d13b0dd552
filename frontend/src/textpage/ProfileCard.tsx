// The profile card of a person or user, opened from a name or avatar in the chat or from the member
// list: presence, "Mention" while a text channel is open, and the volume of another user in a call.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { m } from "motion/react";
import { Volume2 } from "lucide-react";
import { Button, LiveDot, cx } from "../kit";
import { focusableIn, focusQuietly } from "../kit/focus";
import { Avatar } from "../people/Avatar";
import { StateIcons, VolumePanel } from "../people/parts";
import { shownState, userPhoto } from "../people/rules";
import { useUserSpeaking, useView } from "../store/store";
import type { PersonView, UserView, View } from "../store/view";
import { transport } from "../bridge";
import { pagePeople, userOfPerson } from "./pagePeople";
import { pageEvents } from "../events/pageEvents";

export const CARD_WIDTH = 280;
const GAP = 8;

export interface ProfileTarget {
  name: string;
  avatar: number;
  personId?: number;
  /** The element the card is placed beside. */
  anchor: DOMRect;
  /** Where focus goes when Escape closes the card. */
  returnFocus: HTMLElement | null;
}

/** The person and user a card shows, and whether they are the user's own and online. */
export function profileOf(view: Pick<View, "people" | "users" | "mePerson">, target: Pick<ProfileTarget, "name" | "personId">) {
  const people = pagePeople(view);
  const person: PersonView | undefined = target.personId !== undefined ? people.find((p) => p.id === target.personId) : people.find((p) => p.name === target.name);
  const user: UserView | undefined = (person ? userOfPerson(view, person) : undefined) ?? view.users.find((u) => u.name === target.name);
  const own = person ? (view.people.length > 0 ? person.id === view.mePerson : user?.isMe === true) : user?.isMe === true;
  const online = person ? person.online : user !== undefined;
  return { person, user, own, online };
}

/** Where the card goes: right of the anchor when it fits, else left of it; its top kept inside. */
export function placeCard(anchor: Pick<DOMRect, "left" | "right" | "top">, height: number, win: { width: number; height: number }): { left: number; top: number } {
  const right = anchor.right + GAP;
  const left = right + CARD_WIDTH + GAP <= win.width ? right : Math.max(GAP, anchor.left - GAP - CARD_WIDTH);
  const top = Math.max(GAP, Math.min(anchor.top, win.height - height - GAP));
  return { left, top };
}

export function ProfileCard({ target, onClose }: { target: ProfileTarget; onClose(back: boolean): void }) {
  const view = useView();
  const card = useRef<HTMLDivElement>(null);
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  const { person, user, own, online } = profileOf(view, target);
  const voice = user?.channelId != null ? view.channels.find((c) => c.id === user.channelId) : undefined;
  const speaking = useUserSpeaking(user);
  const shown = user ? shownState(user, view, speaking) : null;
  const name = person?.name ?? target.name;
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useLayoutEffect(() => {
    const el = card.current;
    if (!el) return;
    setAt(placeCard(target.anchor, el.offsetHeight, { width: window.innerWidth, height: window.innerHeight }));
  }, [target.anchor]);

  // The card takes focus and closes on a press outside, a resize, focus leaving it, or Escape.
  useEffect(() => {
    const el = card.current;
    if (!el) return;
    focusQuietly(focusableIn(el)[0] ?? el);
    const outside = (e: PointerEvent) => !el.contains(e.target as Node) && onCloseRef.current(false);
    const resize = () => onCloseRef.current(false);
    const focusOut = (e: FocusEvent) => {
      const to = e.relatedTarget as Node | null;
      if (to && !el.contains(to)) onCloseRef.current(false);
    };
    document.addEventListener("pointerdown", outside, true);
    window.addEventListener("resize", resize);
    el.addEventListener("focusout", focusOut);
    return () => {
      document.removeEventListener("pointerdown", outside, true);
      window.removeEventListener("resize", resize);
      el.removeEventListener("focusout", focusOut);
    };
  }, []);

  const canMention = view.openText !== null && view.conn.kind === "connected" && person !== undefined;
  const photo = person?.avatarPhoto ? transport.photoUrl(person.id, person.avatarPhoto) : user ? userPhoto(user) : null;

  return createPortal(
    <m.div
      ref={card}
      role="dialog"
      data-floating
      aria-label={`${name}'s profile`}
      tabIndex={-1}
      initial={{ opacity: 0, scale: 0.97 }}
      animate={{ opacity: 1, scale: 1 }}
      exit={{ opacity: 0, scale: 0.97 }}
      onKeyDown={(e) => {
        if (e.key !== "Escape") return;
        e.preventDefault();
        e.stopPropagation();
        onClose(true);
      }}
      className="fixed z-50 flex flex-col gap-3 rounded-xl border border-line bg-raised p-4 shadow-xl outline-none"
      style={{ width: CARD_WIDTH, left: at?.left ?? -9999, top: at?.top ?? 0 }}
      data-profile-card
    >
      <div className="flex items-center gap-3">
        <Avatar name={name} avatar={person?.avatar ?? target.avatar} photo={photo} size={48} speaking={shown?.speaking ?? false} dim={!online} />
        <div className="min-w-0">
          <p className="truncate text-md font-semibold text-fg">
            {name}
            {own ? " (you)" : ""}
          </p>
          {voice && shown ? (
            <p className="flex items-center gap-1.5 text-xs text-muted" data-presence="voice">
              <LiveDot tone="live" />
              In
              <Volume2 size={12} role="img" aria-label="voice channel" />
              <span className="truncate">{voice.name}</span>
              <StateIcons shown={shown} own={own} size={12} />
            </p>
          ) : (
            <p className="flex items-center gap-1.5 text-xs text-muted" data-presence={online ? "online" : "offline"}>
              <span className={cx("size-2 rounded-full border", online ? "border-live bg-live" : "border-faint")} aria-hidden />
              {online ? "Online" : "Offline"}
            </p>
          )}
        </div>
      </div>
      {canMention && (
        <Button
          size="sm"
          variant="outline"
          title="Shift+click a name does the same"
          onClick={() => {
            pageEvents.emit("mention", { id: person.id, name: person.name });
            onClose(false);
          }}
        >
          Mention
        </Button>
      )}
      {user && !user.isMe && voice && <VolumePanel user={user} maxGain={view.maxGain} />}
    </m.div>,
    document.body,
  );
}
