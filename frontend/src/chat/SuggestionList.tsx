// The mention and emoji suggestions above the composer's box: a list box whose highlighted entry the
// box points at; pressing an entry chooses it without taking the focus from the box.
import { AtSign } from "lucide-react";
import type { EmojiEntry } from "../chatmodel/emoji";
import type { MentionSuggestion } from "../chatmodel/mentions";
import { cx } from "../kit";
import { Avatar } from "../people/Avatar";

export type Suggestions = { kind: "mention"; at: number; items: MentionSuggestion[] } | { kind: "emoji"; at: number; items: EmojiEntry[] };

export interface SuggestionListProps {
  id: string;
  suggestions: Suggestions;
  active: number;
  onHighlight(k: number): void;
  onChoose(k: number): void;
}

export function SuggestionList({ id, suggestions, active, onHighlight, onChoose }: SuggestionListProps) {
  return (
    <div
      id={id}
      role="listbox"
      aria-label={suggestions.kind === "emoji" ? "Emoji" : "Mention someone"}
      className="absolute right-3 bottom-full left-3 z-20 mb-1 max-h-72 overflow-y-auto rounded-lg border border-line bg-raised p-1 shadow-float"
    >
      {suggestions.items.map((item, k) => (
        <div
          key={suggestions.kind === "emoji" ? (item as EmojiEntry).code : suggestionId(item as MentionSuggestion)}
          id={`${id}-${k}`}
          role="option"
          aria-selected={k === active}
          onMouseEnter={() => onHighlight(k)}
          onMouseDown={(e) => {
            e.preventDefault();
            onChoose(k);
          }}
          className={cx("flex cursor-default items-center gap-2 rounded-md px-2 py-1 text-sm", k === active ? "bg-active text-fg" : "text-muted")}
        >
          {suggestions.kind === "emoji" ? <EmojiRow entry={item as EmojiEntry} /> : <MentionRow s={item as MentionSuggestion} />}
        </div>
      ))}
    </div>
  );
}

const suggestionId = (s: MentionSuggestion) => (s.kind === "all" ? "all" : `p${s.person.id}`);

function EmojiRow({ entry }: { entry: EmojiEntry }) {
  return (
    <>
      <span className="text-[17px] leading-none">{entry.char}</span>
      <span>:{entry.code}:</span>
    </>
  );
}

function MentionRow({ s }: { s: MentionSuggestion }) {
  if (s.kind === "all") {
    return (
      <>
        <AtSign size={16} aria-hidden />
        <b className="text-fg">everyone</b>
        <span className="ml-auto text-2xs text-faint">Notify everyone</span>
      </>
    );
  }
  const p = s.person;
  return (
    <>
      <Avatar name={p.name} avatar={p.avatar} size={20} dim={!p.online} />
      <span className={p.online ? "font-semibold text-fg" : ""}>{p.name}</span>
      {!p.online && <span className="ml-auto text-2xs text-faint">offline</span>}
    </>
  );
}
