// The search results panel: the count line and the scope, placeholders, empty and error states, the
// results grouped by channel and day with their highlights, more results as the list nears its end,
// and the keys that move between results.
import { useEffect, useImperativeHandle, useRef, useState, type KeyboardEvent, type Ref } from "react";
import { SearchX, X } from "lucide-react";
import { Alert, Button, Highlight, IconButton, SectionLabel, Segmented, cx } from "../kit";
import { mentionName, replaceWire } from "../chatmodel/mentions";
import { Avatar } from "../people/Avatar";
import { clockTime } from "../store/display";
import { dispatch } from "../store/store";
import type { PersonView, SearchResultView, SearchView, U32, View } from "../store/view";
import { transport } from "../bridge";
import { highlightPieces } from "./highlight";
import { countLine, resultHeadings } from "./searching";
import { SidePanel } from "../textpage/SidePanel";

const MORE_LOOKAHEAD_PX = 160;
const PLACEHOLDER = ["82%", "64%", "74%", "52%"];

export interface SearchPanelHandle {
  /** Focuses the active result (else the first); false when there is none. */
  focusResults(): boolean;
}

export interface SearchPanelProps {
  search: SearchView;
  view: Pick<View, "channels" | "people" | "openText">;
  /** The channel named by the box's "in" filter, when the line names a valid one. */
  inChannel: U32 | null;
  allChannels: boolean;
  onScope(all: boolean): void;
  onClose(): void;
  /** Focus back to the search box (Up on the first result). */
  onBackToBox(): void;
  handle: Ref<SearchPanelHandle>;
}

/** A result's text: highlighted pieces, each wire mention shown as "@" and its name. */
function ResultText({ result, people }: { result: SearchResultView; people: readonly PersonView[] }) {
  const pieces = highlightPieces(result.line.text, result.highlights);
  const named = (t: string) => replaceWire(t, (id) => `@${mentionName(id, people)}`);
  return (
    <p className="line-clamp-4 text-sm break-words whitespace-pre-wrap text-fg" data-result-text>
      {pieces.map((p, k) => (p.hit ? <Highlight key={k}>{named(p.text)}</Highlight> : <span key={k}>{named(p.text)}</span>))}
    </p>
  );
}

export function SearchPanel({ search, view, inChannel, allChannels, onScope, onClose, onBackToBox, handle }: SearchPanelProps) {
  const [active, setActive] = useState(0);
  const [shown, setShown] = useState<{ channel: U32; id: number } | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const sentinel = useRef<HTMLDivElement>(null);
  const results = search.results;
  const channelName = (id: U32) => view.channels.find((c) => c.id === id)?.name ?? "deleted channel";
  const headings = resultHeadings(results, channelName, Date.now());

  const buttons = () => [...(list.current?.querySelectorAll<HTMLButtonElement>("[data-result]") ?? [])];
  const focusAt = (k: number) => {
    const b = buttons();
    const at = Math.max(0, Math.min(b.length - 1, k));
    if (!b[at]) return false;
    setActive(at);
    b[at].focus();
    return true;
  };
  useImperativeHandle(handle, () => ({ focusResults: () => focusAt(active) }));

  // A new search starts at its first result, scrolled to the top. A panel that has just mounted is
  // there already: scrolling it would force a layout of the whole window before its first paint.
  const shownSeq = useRef(search.seq);
  useEffect(() => {
    if (shownSeq.current === search.seq) return;
    shownSeq.current = search.seq;
    setActive(0);
    list.current?.scrollTo({ top: 0 });
  }, [search.seq]);

  // The shown result is forgotten when another channel opens.
  useEffect(() => setShown(null), [view.openText]);

  // More results while the end of the list comes within 160 px below the visible part.
  const canMore = search.more && !search.loading && !search.loadingMore && search.error === null;
  useEffect(() => {
    const el = sentinel.current;
    const root = list.current;
    if (!el || !root || !canMore || typeof IntersectionObserver === "undefined") return;
    const watch = new IntersectionObserver((e) => e.some((x) => x.isIntersecting) && dispatch({ type: "searchMore" }), {
      root,
      rootMargin: `0px 0px ${MORE_LOOKAHEAD_PX}px 0px`,
    });
    watch.observe(el);
    return () => watch.disconnect();
  }, [canMore, results.length]);

  const choose = (k: number, r: SearchResultView) => {
    setActive(k);
    setShown({ channel: r.channelId, id: r.line.id });
    dispatch({ type: "showMessage", channelId: r.channelId, messageId: r.line.id });
  };

  const resultKeys = (e: KeyboardEvent<HTMLButtonElement>, k: number) => {
    const last = results.length - 1;
    const go = (to: number) => {
      e.preventDefault();
      focusAt(to);
    };
    if (e.key === "ArrowDown") go(Math.min(last, k + 1));
    else if (e.key === "ArrowUp") {
      if (k === 0) {
        e.preventDefault();
        onBackToBox();
      } else go(k - 1);
    } else if (e.key === "Home") go(0);
    else if (e.key === "End") go(last);
  };

  const scopeChannel = search.channelId ?? view.openText;
  const personOf = (r: SearchResultView) => view.people.find((p) => p.id === (r.person ?? r.line.person));

  return (
    <SidePanel id="search-panel" label="Search results panel" kind="search" onEscape={onClose}>
      <header className="flex shrink-0 flex-col gap-2 border-b border-line px-4 py-3">
        <div className="flex items-start gap-2">
          <div className="min-w-0 flex-1">
            <p className="text-md font-semibold text-fg" aria-live="polite" data-count-line>
              {countLine(search)}
            </p>
            {search.query !== "" && <p className="truncate text-xs text-muted">for “{search.query}”</p>}
          </div>
          <IconButton label="Close search (Esc)" onClick={onClose}>
            <X size={16} />
          </IconButton>
        </div>
        {inChannel !== null ? (
          <p className="text-xs text-muted" data-scope>
            in #{channelName(inChannel)}
          </p>
        ) : (
          scopeChannel !== null && (
            <Segmented
              label="Where to search"
              markerId="search-scope"
              value={allChannels ? "all" : "channel"}
              onChange={(v) => onScope(v === "all")}
              options={[
                { id: "channel", label: `#${channelName(scopeChannel)}` },
                { id: "all", label: "All channels" },
              ]}
            />
          )
        )}
      </header>
      <div ref={list} className="scroll-thin min-h-0 flex-1 overflow-y-auto px-2 py-2">
        {search.loading ? (
          <div role="status" aria-label="Searching" className="flex flex-col gap-4 p-2">
            {PLACEHOLDER.map((w, k) => (
              <div key={w} className="flex gap-2.5">
                <span className="size-7 shrink-0 animate-pulse rounded-full bg-hover" style={{ animationDelay: `${k * 90}ms` }} />
                <span className="flex flex-1 flex-col gap-2 pt-1">
                  <span className="h-2.5 w-1/3 animate-pulse rounded-sm bg-hover" style={{ animationDelay: `${k * 90}ms` }} />
                  <span className="h-2.5 animate-pulse rounded-sm bg-hover" style={{ width: w, animationDelay: `${k * 90}ms` }} />
                </span>
              </div>
            ))}
          </div>
        ) : results.length === 0 && search.error !== null ? (
          <Alert tone="danger" title="Couldn't search" className="m-2">
            {search.error}
          </Alert>
        ) : results.length === 0 ? (
          <div className="flex flex-col items-center gap-1.5 px-4 py-10 text-center" data-no-results>
            <SearchX size={28} aria-hidden className="text-faint" />
            <p className="text-sm font-semibold text-fg">{search.query !== "" ? `No results for “${search.query}”` : "No results"}</p>
            <p className="text-xs text-muted">{search.channelId === null ? "Try fewer words or another filter." : "Try fewer words, or search all channels."}</p>
          </div>
        ) : (
          <div role="list" aria-label="Search results" className="flex flex-col">
            {results.map((r, k) => {
              const person = personOf(r);
              const name = person?.name ?? r.line.from ?? "";
              const isShown = shown?.channel === r.channelId && shown.id === r.line.id;
              return (
                <div role="listitem" key={`${r.channelId}-${r.line.id}`}>
                  {headings[k] !== null && <SectionLabel className="px-2 pt-3 pb-1">{headings[k]}</SectionLabel>}
                  <button
                    type="button"
                    data-result={r.line.id}
                    tabIndex={k === active ? 0 : -1}
                    onFocus={() => setActive(k)}
                    onClick={() => choose(k, r)}
                    onKeyDown={(e) => resultKeys(e, k)}
                    className={cx(
                      "flex w-full gap-2.5 rounded-md px-2 py-2 text-left outline-none hover:bg-hover focus-visible:ring-2 focus-visible:ring-accent/60",
                      isShown && "bg-accent/10",
                    )}
                  >
                    <Avatar name={name} avatar={person?.avatar ?? r.line.avatar} photo={person?.avatarPhoto ? transport.photoUrl(person.id, person.avatarPhoto) : null} size={28} />
                    <span className="flex min-w-0 flex-1 flex-col gap-0.5">
                      <span className="flex items-baseline gap-1.5 text-xs">
                        <span className="truncate font-semibold text-fg">
                          {name}
                          {r.line.mine ? " (you)" : ""}
                        </span>
                        <span className="shrink-0 text-faint">{clockTime(r.line.tsMs)}</span>
                        {r.line.edited && <span className="shrink-0 text-faint">(edited)</span>}
                      </span>
                      {r.line.reply && (
                        <span className="truncate text-xs text-muted">
                          {r.line.reply.deleted ? "Reply to a deleted message" : `Reply to ${r.line.reply.mine ? "you" : r.line.reply.name}`}
                        </span>
                      )}
                      <ResultText result={r} people={view.people} />
                      {r.line.files.length > 0 && <span className="truncate text-xs text-muted">{r.line.files.map((f) => f.name).join(", ")}</span>}
                    </span>
                  </button>
                </div>
              );
            })}
          </div>
        )}
        {search.loadingMore && (
          <div role="status" aria-label="Loading more results" className="flex gap-2.5 p-2">
            <span className="size-7 shrink-0 animate-pulse rounded-full bg-hover" />
            <span className="h-2.5 flex-1 animate-pulse self-center rounded-sm bg-hover" />
          </div>
        )}
        {!search.loading && results.length > 0 && search.error !== null && (
          <Alert tone="danger" title="Couldn't load more" className="m-2">
            {search.error}
          </Alert>
        )}
        {canMore && results.length > 0 && (
          <div className="flex justify-center py-2">
            <Button size="sm" variant="ghost" onClick={() => dispatch({ type: "searchMore" })}>
              Load more
            </Button>
          </div>
        )}
        <div ref={sentinel} aria-hidden className="h-px" data-more-sentinel />
      </div>
    </SidePanel>
  );
}
