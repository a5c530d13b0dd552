// The emoji picker: a search field, quick reactions and recent emoji, and a grid of the table; used
// to insert an emoji into the composer and to add or take back a reaction.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { m } from "motion/react";
import { QUICK_REACTIONS, emojiEntry, emojiSearch, rememberEmoji } from "../chatmodel/emoji";
import { Kbd, popIn } from "../kit";
import { focusQuietly } from "../kit/focus";
import { PREFS, usePrefOf } from "../store/prefs";
import { PICKER_WIDTH, placePicker, type Anchor } from "./placement";

export interface EmojiPickerProps {
  onPick(emoji: string): void;
  /** Closes the picker; `returnFocus` tells whether focus goes back to where it was opened from. */
  onClose(returnFocus: boolean): void;
  /** Floats at this rectangle (reactions); without one it sits above its parent's right edge. */
  anchor?: Anchor | null;
  /** The emoji the user has reacted with (reaction use only). */
  reacted?: readonly string[];
  label?: string;
}

const BUTTON = "button[data-emoji]";

function EmojiButton({ emoji, large, reacted, reaction, onPick }: { emoji: string; large?: boolean; reacted: boolean; reaction: boolean; onPick(e: string): void }) {
  const entry = emojiEntry(emoji);
  const code = entry ? `:${entry.code}:` : emoji;
  return (
    <button
      type="button"
      data-emoji={emoji}
      tabIndex={-1}
      title={reacted ? `${code} · yours, picking takes it back` : code}
      aria-label={(entry?.code ?? emoji).replace(/_/g, " ")}
      aria-pressed={reaction ? reacted : undefined}
      onClick={() => onPick(emoji)}
      className={
        "inline-flex items-center justify-center rounded-md outline-none hover:bg-hover focus-visible:bg-hover focus-visible:ring-2 focus-visible:ring-accent " +
        (large ? "size-10 text-[22px]" : "size-8 text-[19px]") +
        (reacted ? " bg-accent/10 ring-2 ring-accent" : "")
      }
    >
      {emoji}
    </button>
  );
}

/** The nearest button in the row below (+1) or above (-1), by left edge; null when there is no such row. */
function verticalNeighbour(buttons: HTMLElement[], from: HTMLElement, dir: 1 | -1): HTMLElement | null {
  const at = from.getBoundingClientRect();
  const rows = buttons
    .map((b) => ({ b, r: b.getBoundingClientRect() }))
    .filter(({ r }) => (dir === 1 ? r.top > at.top + 2 : r.top < at.top - 2));
  if (rows.length === 0) return null;
  const rowTop = dir === 1 ? Math.min(...rows.map((x) => x.r.top)) : Math.max(...rows.map((x) => x.r.top));
  const row = rows.filter((x) => Math.abs(x.r.top - rowTop) < 2);
  row.sort((a, b) => Math.abs(a.r.left - at.left) - Math.abs(b.r.left - at.left));
  return row[0].b;
}

export function EmojiPicker({ onPick, onClose, anchor = null, reacted = [], label = "Emoji" }: EmojiPickerProps) {
  const [query, setQuery] = useState("");
  const [recent, setRecent] = usePrefOf(PREFS.emojiRecent);
  const box = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const reaction = anchor !== null;

  useLayoutEffect(() => {
    if (!anchor || !box.current) return;
    setPos(placePicker(anchor, box.current.offsetHeight, window.innerWidth, window.innerHeight));
  }, [anchor]);

  // The field takes focus once the picker is placed (a hidden element cannot hold focus).
  const shown = anchor === null || pos !== null;
  useEffect(() => {
    if (shown) field.current?.focus({ preventScroll: true });
  }, [shown]);

  useEffect(() => {
    const outside = (e: Event) => {
      if (!box.current?.contains(e.target as Node)) closeRef.current(false);
    };
    const resize = () => closeRef.current(false);
    document.addEventListener("pointerdown", outside, true);
    if (reaction) {
      document.addEventListener("wheel", outside, { capture: true, passive: true });
      window.addEventListener("resize", resize);
    }
    return () => {
      document.removeEventListener("pointerdown", outside, true);
      document.removeEventListener("wheel", outside, true);
      window.removeEventListener("resize", resize);
    };
  }, [reaction]);

  const pick = (emoji: string) => {
    setRecent(rememberEmoji(recent, emoji));
    onPick(emoji);
  };

  const searching = query.trim() !== "";
  const results = emojiSearch(query);
  const recentShown = recent.filter((e) => emojiEntry(e) !== undefined).slice(0, 8);
  const buttons = () => [...(box.current?.querySelectorAll<HTMLElement>(BUTTON) ?? [])];

  const keys = (e: KeyboardEvent<HTMLDivElement>) => {
    const target = e.target as HTMLElement;
    const list = buttons();
    const at = list.indexOf(target);
    const move = (el: HTMLElement | null | undefined) => {
      e.preventDefault();
      if (el) {
        focusQuietly(el);
        el.scrollIntoView?.({ block: "nearest" });
      }
    };
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      if (query !== "") {
        setQuery("");
        field.current?.focus();
      } else onClose(true);
      return;
    }
    if (e.key === "Tab") {
      e.preventDefault();
      onClose(true);
      return;
    }
    if (target === field.current) {
      if (e.key === "Enter") {
        e.preventDefault();
        if (list[0]) pick(list[0].dataset.emoji!);
      } else if (e.key === "ArrowDown") move(list[0]);
      return;
    }
    if (at < 0) return;
    switch (e.key) {
      case "ArrowLeft":
        return move(list[Math.max(0, at - 1)]);
      case "ArrowRight":
        return move(list[Math.min(list.length - 1, at + 1)]);
      case "ArrowDown":
        return move(verticalNeighbour(list, target, 1));
      case "ArrowUp":
        return move(verticalNeighbour(list, target, -1) ?? field.current);
      case "Home":
        return move(list[0]);
      case "End":
        return move(list[list.length - 1]);
    }
  };

  const mark = (emoji: string) => reacted.includes(emoji);
  const heading = searching ? (results.length ? `${results.length} found` : "Nothing found") : reaction ? "All emoji" : "Emoji · or type :name";
  const quickRow = reaction && !searching;
  const recentRow = !searching && recentShown.length > 0;

  const body = (
    <m.div
      ref={box}
      role="dialog"
      data-floating
      aria-label={label}
      onKeyDown={keys}
      {...popIn}
      data-emoji-picker
      style={
        anchor
          ? { position: "fixed", zIndex: 66, width: PICKER_WIDTH, left: pos?.left ?? anchor.left, top: pos?.top ?? anchor.bottom, visibility: pos ? "visible" : "hidden" }
          : { width: PICKER_WIDTH }
      }
      className={(anchor ? "" : "absolute right-0 bottom-full z-60 mb-2 ") + "flex flex-col gap-2 rounded-lg border border-line bg-raised p-2 shadow-float"}
    >
      <label className="flex h-8 items-center gap-2 rounded-md border border-line px-2 focus-within:border-accent">
        <input
          ref={field}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          placeholder="Find emoji"
          aria-label="Find emoji"
          aria-keyshortcuts="Enter"
          spellCheck={false}
          className="min-w-0 flex-1 bg-transparent text-base text-fg outline-none placeholder:text-faint"
        />
        <Kbd>Enter</Kbd>
      </label>
      {quickRow && (
        <div role="group" aria-label="Quick reactions" className="flex flex-col gap-1">
          <div className="px-1 text-2xs font-semibold tracking-wide text-faint uppercase">Quick reactions</div>
          <div className="flex justify-between">
            {QUICK_REACTIONS.map((e) => (
              <EmojiButton key={e} emoji={e} large reacted={mark(e)} reaction onPick={pick} />
            ))}
          </div>
        </div>
      )}
      {recentRow && (
        <div role="group" aria-label="Recent" className="flex flex-col gap-1">
          <div className="px-1 text-2xs font-semibold tracking-wide text-faint uppercase">Recent</div>
          <div className="grid grid-cols-8">
            {recentShown.map((e) => (
              <EmojiButton key={e} emoji={e} reacted={mark(e)} reaction={reaction} onPick={pick} />
            ))}
          </div>
        </div>
      )}
      {(quickRow || recentRow) && <div role="separator" className="h-px bg-line" />}
      <div className="px-1 text-2xs font-semibold tracking-wide text-faint uppercase" aria-live="polite">
        {heading}
      </div>
      <div className="scroll-thin overflow-y-auto" style={{ height: 236 }}>
        {results.length ? (
          <div role="group" aria-label={heading} className="grid grid-cols-8">
            {results.map((entry) => (
              <EmojiButton key={entry.code} emoji={entry.char} reacted={mark(entry.char)} reaction={reaction} onPick={pick} />
            ))}
          </div>
        ) : (
          <p className="px-2 py-6 text-center text-sm text-muted">No emoji named “{query.trim()}”.</p>
        )}
      </div>
    </m.div>
  );
  return anchor ? createPortal(body, document.body) : body;
}
