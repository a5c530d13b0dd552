// The member list of the text channel page: online and offline people sorted by name, each with its
// voice channel and state when in a call, opening the profile card; arrow keys move between rows.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { AnimatePresence } from "motion/react";
import { Volume2, X } from "lucide-react";
import { compareNames } from "../chatmodel/names";
import { IconButton, cx } from "../kit";
import { SpeakingAvatar } from "../people/Avatar";
import { StateIcons } from "../people/parts";
import { shownState } from "../people/rules";
import { useView } from "../store/store";
import type { PersonView } from "../store/view";
import { transport } from "../bridge";
import { pagePeople, userOfPerson } from "./pagePeople";
import { ProfileCard, type ProfileTarget } from "./ProfileCard";
import { SidePanel } from "./SidePanel";

export function MembersPanel({ onClose }: { onClose(): void }) {
  const view = useView();
  const root = useRef<HTMLElement>(null);
  const [card, setCard] = useState<ProfileTarget | null>(null);
  const people = [...pagePeople(view)].sort((a, b) => compareNames(a.name, b.name));
  const groups = [
    { word: "Online", list: people.filter((p) => p.online) },
    { word: "Offline", list: people.filter((p) => !p.online) },
  ].filter((g) => g.list.length > 0);
  const me = view.people.length > 0 ? view.mePerson : (view.users.find((u) => u.isMe)?.id ?? null);

  const rows = () => [...(root.current?.querySelectorAll<HTMLButtonElement>("[data-member]") ?? [])];
  useEffect(() => rows()[0]?.focus(), []);

  const keys = (e: KeyboardEvent) => {
    if (card) return;
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onClose();
      return;
    }
    const list = rows();
    const at = list.indexOf(document.activeElement as HTMLButtonElement);
    if (at < 0) return;
    const to = e.key === "ArrowDown" ? Math.min(list.length - 1, at + 1) : e.key === "ArrowUp" ? Math.max(0, at - 1) : e.key === "Home" ? 0 : e.key === "End" ? list.length - 1 : null;
    if (to === null) return;
    e.preventDefault();
    list[to].focus();
  };

  const row = (p: PersonView, first: boolean) => {
    const user = userOfPerson(view, p);
    const shown = user ? shownState(user, view, false) : null;
    const voice = user?.channelId != null ? view.channels.find((c) => c.id === user.channelId) : undefined;
    const you = p.id === me ? " (you)" : "";
    const where = voice ? `in ${voice.name}` : p.online ? "online" : "offline";
    return (
      <li key={p.id}>
        <button
          type="button"
          data-member={p.id}
          tabIndex={first ? 0 : -1}
          aria-label={`${p.name}${you}, ${where}`}
          onClick={(e) =>
            setCard({ name: p.name, avatar: p.avatar, personId: p.id, anchor: e.currentTarget.getBoundingClientRect(), returnFocus: e.currentTarget })
          }
          className="flex w-full items-center gap-2.5 rounded-md px-2 py-1.5 text-left outline-none hover:bg-hover focus-visible:ring-2 focus-visible:ring-accent/60"
        >
          <SpeakingAvatar user={user} silenced={shown?.silenced ?? true} name={p.name} avatar={p.avatar} photo={p.avatarPhoto ? transport.photoUrl(p.id, p.avatarPhoto) : null} size={28} dim={!p.online} />
          <span className="flex min-w-0 flex-1 flex-col">
            <span className={cx("truncate text-sm", p.online ? "text-fg" : "text-muted")}>
              {p.name}
              {you}
            </span>
            {voice && shown && (
              <span className="flex items-center gap-1 text-xs text-muted">
                <Volume2 size={11} aria-hidden />
                <span className="truncate">{voice.name}</span>
                <StateIcons shown={shown} own={user?.isMe ?? false} size={11} />
              </span>
            )}
          </span>
        </button>
      </li>
    );
  };

  const firstId = groups[0]?.list[0]?.id;
  return (
    <SidePanel ref={root} id="members-panel" label="Members" kind="members" onKeyDown={keys} className="lg:w-[280px]">
      <header className="flex shrink-0 items-center gap-2 border-b border-line px-4 py-3">
        <p className="flex-1 text-md font-semibold text-fg">Members</p>
        <IconButton label="Close members (Esc)" onClick={onClose}>
          <X size={16} />
        </IconButton>
      </header>
      <div className="scroll-thin min-h-0 flex-1 overflow-y-auto p-2">
        {groups.map((g) => (
          <section key={g.word} aria-label={`${g.word}, ${g.list.length}`} className="mb-2">
            <h3 className="px-2 pt-2 pb-1 text-2xs font-semibold tracking-wide text-faint uppercase" aria-hidden>
              {g.word} — {g.list.length}
            </h3>
            <ul>
              {g.list.map((p) => row(p, p.id === firstId))}
            </ul>
          </section>
        ))}
      </div>
      <AnimatePresence>
        {card && (
          <ProfileCard
            key="card"
            target={card}
            onClose={(back) => {
              const to = card.returnFocus;
              setCard(null);
              if (back) to?.focus();
            }}
          />
        )}
      </AnimatePresence>
    </SidePanel>
  );
}
