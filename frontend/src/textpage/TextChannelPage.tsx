// The text channel page: its header (the rail button in narrow windows, name, topic, the way back to
// the call, members, pins, notifications and search) over the chat pane with one side panel at a
// time: members, pinned messages or the search results.
import { useEffect, useMemo, useRef, useState } from "react";
import { AnimatePresence, m } from "motion/react";
import { Hash, Menu, Pin, Users, Volume2 } from "lucide-react";
import { ChatPane } from "../chat/ChatPane";
import type { Toaster } from "../chat/toaster";
import { IconButton, LiveDot, cx } from "../kit";
import { Avatar } from "../people/Avatar";
import { NotifyLevelMenu } from "../rail/ChannelRail";
import { isMac } from "../store/platform";
import { dispatch, useView } from "../store/store";
import { transport } from "../bridge";
import { parseQuery, runnable, type SearchFilter } from "../search/query";
import { SearchBox } from "../search/SearchBox";
import type { SearchPanelHandle } from "../search/SearchPanel";
import { SearchPanel } from "../search/later";
import { takeSearchFocusRequest } from "../search/searchFocus";
import { searchAction, searchChannels, searchPeople } from "../search/searching";
import { membersButtonText, pagePeople } from "./pagePeople";
import { MembersPanel, PinsPanel } from "./later";
import { TopicButton } from "./TopicButton";
import { pageEvents } from "../events/pageEvents";

type Side = "none" | "members" | "pins";

export interface TextChannelPageProps {
  toast: Toaster;
  /** Whether the window is narrow (the rail is hidden). */
  narrow: boolean;
  /** Opens the channel rail over the page in narrow windows. */
  onOpenRail(): void;
}

const headerButton = (on: boolean) =>
  cx(
    "flex h-8 shrink-0 items-center gap-1.5 rounded-md px-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-accent/60",
    on ? "bg-active text-fg" : "text-muted hover:bg-hover hover:text-fg",
  );

export function TextChannelPage({ toast, narrow, onOpenRail }: TextChannelPageProps) {
  const view = useView();
  const channel = view.channels.find((c) => c.id === view.openText);
  const [side, setSide] = useState<Side>("none");
  const [text, setText] = useState("");
  const [allChannels, setAllChannels] = useState(false);
  const box = useRef<HTMLInputElement>(null);
  const panel = useRef<SearchPanelHandle>(null);
  const membersButton = useRef<HTMLButtonElement>(null);
  const pinsButton = useRef<HTMLButtonElement>(null);
  const viewRef = useRef(view);
  viewRef.current = view;

  const people = useMemo(() => searchPeople(view), [view]);
  const channels = useMemo(() => searchChannels(view), [view]);
  const online = pagePeople(view).filter((p) => p.online);
  const voice = view.channels.find((c) => c.id === view.channel);
  const searching = view.search !== null;

  // An opening search closes the side panels; leaving the page closes the search.
  useEffect(() => {
    if (searching) setSide("none");
  }, [searching]);
  useEffect(() => () => void (viewRef.current.search !== null && dispatch({ type: "closeSearch" })), []);

  const focusBox = () => {
    box.current?.focus();
    box.current?.select();
  };

  // Ctrl+F (Command+F on macOS) and the palette's request focus the box.
  useEffect(() => {
    const keys = (e: KeyboardEvent) => {
      if ((isMac ? e.metaKey : e.ctrlKey) && !e.shiftKey && !e.altKey && e.key.toLowerCase() === "f") {
        e.preventDefault();
        focusBox();
      }
    };
    const asked = () => {
      takeSearchFocusRequest();
      requestAnimationFrame(focusBox);
    };
    window.addEventListener("keydown", keys);
    const offSearch = pageEvents.on("search", asked);
    if (takeSearchFocusRequest()) requestAnimationFrame(focusBox);
    return () => {
      window.removeEventListener("keydown", keys);
      offSearch();
    };
  }, []);

  const runSearch = (filter: SearchFilter, all = allChannels) => dispatch(searchAction(filter, all, viewRef.current.openText));

  const changeScope = (all: boolean) => {
    setAllChannels(all);
    const filter = parseQuery(text, people, channels, Date.now());
    if (runnable(filter)) return runSearch(filter, all);
    const s = viewRef.current.search;
    if (!s) return;
    dispatch({ type: "search", query: s.query, channelId: all ? null : viewRef.current.openText, from: s.from, has: s.has, before: s.before, after: s.after });
  };

  const toggle = (which: Exclude<Side, "none">) => {
    if (side === which) return setSide("none");
    if (searching) dispatch({ type: "closeSearch" });
    setSide(which);
  };
  const closeSide = (back: HTMLButtonElement | null) => {
    setSide("none");
    back?.focus();
  };

  const inChannel = parseQuery(text, people, channels, Date.now()).channelId ?? null;
  const pinCount = view.pins?.count ?? 0;
  const membersText = membersButtonText(online, side === "members");
  const panelOpen = searching || side !== "none";

  if (!channel) return null;
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-open-text={channel.name}>
      <header className="flex h-header shrink-0 items-center gap-1 border-b border-line px-3" data-drag-region>
        {narrow && (
          <IconButton label="Channels" onClick={onOpenRail}>
            <Menu size={17} />
          </IconButton>
        )}
        <m.h1
          key={channel.id}
          initial={{ opacity: 0, y: 4 }}
          animate={{ opacity: 1, y: 0 }}
          className="flex max-w-[50%] min-w-0 shrink-0 items-center gap-1.5 text-md font-semibold text-fg"
        >
          <Hash size={16} aria-hidden className="shrink-0 text-muted" />
          <span className="truncate">{channel.name}</span>
        </m.h1>
        {channel.topic ? <TopicButton channelId={channel.id} name={channel.name} topic={channel.topic} /> : <div className="flex-1" />}
        {narrow && voice && (
          <button type="button" title="Back to the call" className={headerButton(false)} onClick={() => dispatch({ type: "showVoiceChat" })}>
            <LiveDot tone="live" />
            <Volume2 size={14} aria-hidden />
            <span className="max-w-[140px] truncate">{voice.name}</span>
          </button>
        )}
        {online.length > 0 && (
          <button
            ref={membersButton}
            type="button"
            aria-label={membersText.name}
            title={membersText.title}
            aria-pressed={side === "members"}
            aria-controls={side === "members" ? "members-panel" : undefined}
            className={cx(headerButton(side === "members"), "hidden sm:flex")}
            onClick={() => toggle("members")}
          >
            <span className="flex -space-x-1.5">
              {online.slice(0, 3).map((p) => (
                <Avatar key={p.id} name={p.name} avatar={p.avatar} photo={p.avatarPhoto ? transport.photoUrl(p.id, p.avatarPhoto) : null} size={20} />
              ))}
            </span>
            <Users size={14} aria-hidden />
            <span className="tabular-nums">{online.length}</span>
          </button>
        )}
        <button
          ref={pinsButton}
          type="button"
          aria-label={pinCount > 0 ? `Pinned messages, ${pinCount}` : "Pinned messages"}
          title={`${side === "pins" ? "Hide" : "Show"} pinned messages`}
          aria-pressed={side === "pins"}
          aria-controls={side === "pins" ? "pins-panel" : undefined}
          className={headerButton(side === "pins")}
          onClick={() => toggle("pins")}
        >
          <Pin size={14} aria-hidden />
          {pinCount > 0 && <span className="tabular-nums">{pinCount}</span>}
        </button>
        <NotifyLevelMenu channelId={channel.id} name={channel.name} level={channel.notify} />
        <SearchBox
          text={text}
          onText={setText}
          people={people}
          channels={channels}
          searchOpen={searching}
          onSearch={(f) => runSearch(f)}
          onCloseSearch={() => dispatch({ type: "closeSearch" })}
          onFocusResults={() => panel.current?.focusResults() ?? false}
          inputRef={box}
        />
      </header>
      <div className={cx("relative flex min-h-0 flex-1", panelOpen && "max-lg:[--chat-cover:360px] max-sm:[--chat-cover:0px]")}>
        <ChatPane key={channel.id} variant="page" toast={toast} />
        <AnimatePresence>
          {view.search && (
            <SearchPanel
              key="search"
              search={view.search}
              view={view}
              inChannel={inChannel}
              allChannels={allChannels}
              onScope={changeScope}
              onClose={() => {
                dispatch({ type: "closeSearch" });
                focusBox();
              }}
              onBackToBox={focusBox}
              handle={panel}
            />
          )}
          {!searching && side === "members" && <MembersPanel key="members" onClose={() => closeSide(membersButton.current)} />}
          {!searching && side === "pins" && <PinsPanel key="pins" onClose={() => closeSide(pinsButton.current)} />}
        </AnimatePresence>
      </div>
    </div>
  );
}
