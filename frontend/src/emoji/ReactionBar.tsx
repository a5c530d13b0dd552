// The reaction chips under a message: one per reaction with its count, and the chip that opens the
// reaction picker.
import { useRef } from "react";
import { AnimatePresence, m } from "motion/react";
import { SmilePlus } from "lucide-react";
import { Chip } from "../kit";
import type { ChatView, PersonView, U32 } from "../store/view";
import { chipTitle, reactionText } from "./reactions";

export interface ReactionBarProps {
  line: ChatView;
  people: readonly PersonView[];
  me: U32 | null;
  /** Whether the message has actions (chips are disabled without). */
  enabled: boolean;
  /** Whether the chips can be reached with Tab (their line holds focus). */
  tabbable: boolean;
  pickerOpen: boolean;
  /** Toggles a reaction; `fromKeyboard` when a key activated the chip. */
  onToggle(emoji: string, fromKeyboard: boolean): void;
  onAdd(anchor: HTMLElement): void;
}

export function ReactionBar({ line, people, me, enabled, tabbable, pickerOpen, onToggle, onAdd }: ReactionBarProps) {
  const keyboard = useRef(false);
  const reactions = line.reactions ?? [];
  if (reactions.length === 0) return null;
  const tab = tabbable ? 0 : -1;
  return (
    <div role="group" aria-label="Reactions" className="mt-1 flex flex-wrap items-center gap-1" data-reactions>
      <AnimatePresence initial={false}>
        {reactions.map((r) => {
          const text = reactionText(r, people, me);
          return (
            <Chip
              key={r.emoji}
              pressed={r.mine}
              disabled={!enabled}
              tabIndex={tab}
              title={chipTitle(r, text, enabled)}
              aria-label={`${text}, ${r.people.length}`}
              data-reaction={r.emoji}
              onKeyDown={(e) => {
                if (e.key === "Enter" || e.key === " ") keyboard.current = true;
              }}
              onClick={(e) => {
                const fromKeyboard = keyboard.current || e.detail === 0;
                keyboard.current = false;
                onToggle(r.emoji, fromKeyboard);
              }}
              className="disabled:cursor-default"
            >
              <span className="text-[15px] leading-none">{r.emoji}</span>
              <m.span key={r.people.length} initial={{ y: -6, opacity: 0 }} animate={{ y: 0, opacity: 1 }} className="tabular-nums">
                {r.people.length}
              </m.span>
            </Chip>
          );
        })}
        {enabled && (
          <Chip
            key="add"
            pressed={pickerOpen}
            tabIndex={tab}
            title="Add reaction (+)"
            aria-label="Add reaction"
            data-add-reaction
            onClick={(e) => onAdd(e.currentTarget)}
          >
            <SmilePlus size={14} aria-hidden />
          </Chip>
        )}
      </AnimatePresence>
    </div>
  );
}
