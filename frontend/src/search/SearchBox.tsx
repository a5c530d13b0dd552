// The search box in the text channel page's header: completes filters at the caret, lists the line's
// problems, searches by itself 400 ms after a change, and answers Down, Up, Enter, Tab and Escape.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { Search, X } from "lucide-react";
import { cx, Kbd } from "../kit";
import { modKey } from "../store/platform";
import { applySuggestion, parseQuery, runnable, suggestQuery, type SearchChannel, type SearchFilter, type SearchPerson } from "./query";
import { searchesByItself } from "./searching";

export const AUTO_SEARCH_MS = 400;

export interface SearchBoxProps {
  text: string;
  onText(text: string): void;
  people: readonly SearchPerson[];
  channels: readonly SearchChannel[];
  /** Whether a search is open (its panel shows). */
  searchOpen: boolean;
  /** Starts a search for a runnable filter. */
  onSearch(filter: SearchFilter): void;
  onCloseSearch(): void;
  /** Moves focus into the results; false when there are none. */
  onFocusResults(): boolean;
  inputRef: RefObject<HTMLInputElement | null>;
}

export function SearchBox({ text, onText, people, channels, searchOpen, onSearch, onCloseSearch, onFocusResults, inputRef }: SearchBoxProps) {
  const [focused, setFocused] = useState(false);
  const [caret, setCaret] = useState(text.length);
  const [highlight, setHighlight] = useState<number | null>(null);
  const [closed, setClosed] = useState(false);
  const pendingCaret = useRef<number | null>(null);
  const filter = useMemo(() => parseQuery(text, people, channels, Date.now()), [text, people, channels]);
  const suggestions = useMemo(() => suggestQuery(text, caret, people, channels, Date.now()), [text, caret, people, channels]);
  const problems = suggestions.length === 0 ? filter.problems : [];
  const blank = text.trim() === "";
  const listShows = focused && !closed && (suggestions.length > 0 || problems.length > 0);
  const suggesting = listShows && suggestions.length > 0;

  // A new text or caret starts without a highlighted suggestion.
  useEffect(() => setHighlight(null), [text, caret]);

  // The caret goes behind an applied completion once the new text is drawn.
  useLayoutEffect(() => {
    if (pendingCaret.current === null) return;
    inputRef.current?.setSelectionRange(pendingCaret.current, pendingCaret.current);
    pendingCaret.current = null;
  }, [text, inputRef]);

  // Searching by itself: 400 ms after the last change of the text, never for the text it starts with.
  const onSearchRef = useRef(onSearch);
  onSearchRef.current = onSearch;
  const lastText = useRef(text);
  const pending = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const cancelPending = () => clearTimeout(pending.current);
  useEffect(() => {
    if (text === lastText.current) return;
    lastText.current = text;
    const f = parseQuery(text, people, channels, Date.now());
    if (!searchesByItself(f)) return;
    pending.current = setTimeout(() => onSearchRef.current(f), AUTO_SEARCH_MS);
    return cancelPending;
    // People and channels changing under a pending search do not restart its pause.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [text]);

  const apply = (k: number) => {
    const s = suggestions[k];
    if (!s) return;
    const next = applySuggestion(text, s);
    pendingCaret.current = next.caret;
    setCaret(next.caret);
    setClosed(false);
    onText(next.line);
  };

  const keys = (e: KeyboardEvent<HTMLInputElement>) => {
    const n = suggestions.length;
    switch (e.key) {
      case "ArrowDown":
        e.preventDefault();
        if (suggesting) setHighlight((h) => (h === null ? 0 : (h + 1) % n));
        else onFocusResults();
        return;
      case "ArrowUp":
        if (!suggesting) return;
        e.preventDefault();
        setHighlight((h) => (h === null || h === 0 ? n - 1 : h - 1));
        return;
      case "Enter":
        e.preventDefault();
        if (suggesting && highlight !== null) apply(highlight);
        else if (filter.problems.length > 0) setClosed(false);
        else {
          setClosed(true);
          if (runnable(filter)) {
            cancelPending();
            onSearch(filter);
          }
        }
        return;
      case "Tab":
        if (e.shiftKey || !suggesting || blank) return;
        e.preventDefault();
        apply(highlight ?? 0);
        return;
      case "Escape":
        e.preventDefault();
        e.stopPropagation();
        if (listShows) setClosed(true);
        else if (searchOpen) {
          cancelPending();
          onCloseSearch();
        }
        else if (text !== "") onText("");
        else inputRef.current?.blur();
        return;
    }
  };

  const track = () => setCaret(inputRef.current?.selectionStart ?? text.length);

  return (
    // The slot keeps the unfocused width; the focused box grows over its left neighbours, so nothing
    // in the header moves under a pointer press that takes focus away.
    <div className="relative h-8 w-[140px] shrink-0 sm:w-[180px] lg:w-[220px]" data-search-box data-search>
      <div
        className={cx(
          "absolute top-0 right-0 z-10 flex h-8 items-center gap-1.5 rounded-md border bg-bg px-2 transition-[width,border-color] duration-(--duration-fast)",
          focused ? "w-[200px] border-accent sm:w-[260px] lg:w-[300px]" : "w-[140px] border-line sm:w-[180px] lg:w-[220px]",
        )}
      >
        <Search size={14} aria-hidden className="shrink-0 text-muted" />
        <input
          ref={inputRef}
          type="text"
          role="combobox"
          aria-label="Search messages"
          aria-expanded={listShows}
          aria-controls={listShows ? "search-suggestions" : undefined}
          aria-autocomplete="list"
          aria-activedescendant={suggesting && highlight !== null ? `search-sugg-${highlight}` : undefined}
          placeholder="Search"
          spellCheck={false}
          autoComplete="off"
          value={text}
          onChange={(e) => {
            setCaret(e.target.selectionStart ?? e.target.value.length);
            setClosed(false);
            onText(e.target.value);
          }}
          onSelect={track}
          onKeyDown={keys}
          onFocus={() => setFocused(true)}
          onBlur={() => setFocused(false)}
          className="min-w-0 flex-1 bg-transparent text-sm text-fg outline-none placeholder:text-faint"
        />
        {text !== "" ? (
          <button
            type="button"
            aria-label="Clear search"
            className="rounded-sm p-0.5 text-muted hover:text-fg"
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => {
              onText("");
              inputRef.current?.focus();
            }}
          >
            <X size={13} aria-hidden />
          </button>
        ) : (
          !focused && (
            <span className="hidden items-center gap-0.5 md:flex" aria-hidden>
              <Kbd>{modKey}</Kbd>
              <Kbd>F</Kbd>
            </span>
          )
        )}
      </div>
      {listShows && (
        <div
          id="search-suggestions"
          role="listbox"
          aria-label="Search options"
          data-floating
          className="absolute top-full right-0 z-40 mt-1 w-[300px] rounded-lg border border-line bg-raised p-1 shadow-lg"
          onMouseDown={(e) => e.preventDefault()}
        >
          {blank && <div className="px-2 pt-1 pb-1.5 text-2xs font-semibold tracking-wide text-faint uppercase">Narrow it down</div>}
          {suggestions.map((s, k) => (
            <div
              key={s.id}
              id={`search-sugg-${k}`}
              role="option"
              aria-selected={highlight === k}
              onMouseEnter={() => setHighlight(k)}
              onMouseDown={(e) => {
                e.preventDefault();
                apply(k);
              }}
              className={cx("flex cursor-pointer items-baseline gap-2 rounded-md px-2 py-1.5 text-sm", highlight === k && "bg-hover")}
            >
              <span className="font-semibold text-fg">{s.label}</span>
              {s.hint && <span className="truncate text-xs text-muted">{s.hint}</span>}
            </div>
          ))}
          {problems.map((p) => (
            <div key={p} role="alert" className="px-2 py-1.5 text-sm text-danger">
              {p}
            </div>
          ))}
          {blank && (
            <div className="mt-1 flex items-center gap-1 border-t border-line px-2 pt-1.5 pb-1 text-2xs text-muted">
              <Kbd>↑</Kbd>
              <Kbd>↓</Kbd>
              <span> pick · </span>
              <Kbd>Enter</Kbd>
              <span> search</span>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
