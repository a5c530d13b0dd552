// The command palette: a search field over the entries of the newest View, ranked by what is typed,
// with a selection that keys and the mouse move. Choosing closes the palette first and then runs the
// entry, so an entry that opens a dialog gives the focus back where it was before the palette.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { m } from "motion/react";
import { ChevronRight, Search } from "lucide-react";
import { Dialog, Kbd, SectionLabel, cx, springs } from "../kit";
import { serverTitle } from "../store/display";
import { paletteEntries, type PaletteEntry, type PaletteHost } from "./entries";
import { rankEntries } from "./score";

export interface CommandPaletteProps {
  host: PaletteHost;
  onClose(): void;
  returnFocus: HTMLElement | null;
}

export function CommandPalette({ host, onClose, returnFocus }: CommandPaletteProps) {
  const [query, setQuery] = useState("");
  const entries = paletteEntries(host);
  const shown = rankEntries(entries, query);
  const [selected, setSelected] = useState(() => Math.max(0, entries.findIndex((e) => e.unread)));
  const at = Math.min(selected, shown.length - 1);
  const listId = useId();
  const searching = query.trim() !== "";
  const current = at >= 0 ? shown[at] : undefined;

  const selectedRow = useRef<HTMLDivElement>(null);
  const currentId = current?.id;
  useEffect(() => {
    selectedRow.current?.scrollIntoView({ block: "nearest" });
  }, [currentId]);

  const choose = (entry: PaletteEntry) => {
    onClose();
    entry.run();
  };

  const keys = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const step = e.key === "ArrowDown" ? 1 : -1;
      setSelected(Math.max(0, Math.min(shown.length - 1, at + step)));
    } else if (e.key === "Enter" && !e.nativeEvent.isComposing) {
      e.preventDefault();
      if (current) choose(current);
    }
  };

  const optionId = (entry: PaletteEntry) => `${listId}-${entry.id}`;

  return (
    <Dialog label="Command palette" top level={55} onClose={onClose} returnFocus={returnFocus} className="flex w-full max-w-[560px] flex-col">
      <div className="flex items-center gap-2 border-b border-line px-4">
        <Search size={16} className="shrink-0 text-muted" aria-hidden />
        <input
          autoFocus
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onKeyDown={keys}
          role="combobox"
          aria-label="Search commands"
          aria-expanded
          aria-controls={listId}
          aria-activedescendant={current ? optionId(current) : undefined}
          aria-autocomplete="list"
          placeholder={`Jump to a channel in ${serverTitle(host.view.serverName)} or type a command…`}
          spellCheck={false}
          autoComplete="off"
          className="h-12 min-w-0 flex-1 bg-transparent text-base text-fg outline-none placeholder:text-faint"
        />
        <Kbd>esc</Kbd>
      </div>
      <div id={listId} role="listbox" aria-label="Results" className="scroll-thin max-h-[360px] overflow-y-auto p-2">
        {shown.length === 0 && <div className="px-3 py-6 text-center text-sm text-muted">No matches</div>}
        {shown.map((entry, i) => {
          const heading = !searching && (i === 0 || shown[i - 1].group !== entry.group);
          const on = i === at;
          return (
            <div key={entry.id}>
              {heading && <SectionLabel className={cx("px-3 pb-1", i > 0 && "pt-3")}>{entry.group}</SectionLabel>}
              <div
                ref={on ? selectedRow : undefined}
                id={optionId(entry)}
                role="option"
                aria-selected={on}
                data-entry={entry.id}
                onMouseMove={() => {
                  if (!on) setSelected(i);
                }}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => choose(entry)}
                className="relative flex h-9 cursor-pointer items-center gap-2.5 rounded-md px-3 text-sm"
              >
                {on && <m.span layoutId="palette-marker" transition={springs.marker} className="absolute inset-0 rounded-md bg-hover" />}
                <span className="relative flex size-4.5 shrink-0 items-center justify-center text-muted">{entry.icon}</span>
                <span className="relative min-w-0 flex-1 truncate">
                  <span className={cx(entry.unread && "font-bold")}>{entry.label}</span>
                  {entry.detail && <span className="text-faint"> · {entry.detail}</span>}
                </span>
                {entry.unread && <span role="img" aria-label="unread" className="relative size-2 shrink-0 rounded-full bg-accent" />}
                {searching && <span className="relative shrink-0 text-2xs text-faint">{entry.group}</span>}
                {entry.hint && (
                  <span className="relative shrink-0">
                    <Kbd>{entry.hint}</Kbd>
                  </span>
                )}
                <ChevronRight size={14} aria-hidden className={cx("relative shrink-0 text-muted", !on && "invisible")} />
              </div>
            </div>
          );
        })}
      </div>
    </Dialog>
  );
}
