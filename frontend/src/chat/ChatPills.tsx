// The message list's floating pills: the unread pill and the day pill at the top, the jump-to-present
// button at the bottom. They stay centred in the part of the list that a side panel leaves free.
import type { ReactNode } from "react";
import { ArrowDown, ArrowUp, Check } from "lucide-react";
import { Kbd } from "../kit";
import { clockTime } from "../store/display";
import { newMessagesText } from "./scroll/rules";

const pill = "pointer-events-auto flex items-center rounded-full border border-line bg-raised text-xs font-medium text-fg shadow-md";
const half = "flex h-7 items-center gap-1.5 px-3 outline-none hover:bg-hover focus-visible:ring-2 focus-visible:ring-accent/60";
const rowAt = "pointer-events-none absolute left-0 z-20 flex justify-center";

export interface UnreadPillProps {
  count: number;
  sinceMs: number | null;
  onShow(): void;
  onMarkRead(): void;
}

export function UnreadPill({ count, sinceMs, onShow, onMarkRead }: UnreadPillProps) {
  return (
    <div className={pill} data-unread-pill>
      <button type="button" className={`${half} rounded-l-full`} onClick={onShow}>
        <ArrowUp size={13} aria-hidden />
        <span>{newMessagesText(count)}</span>
        {sinceMs !== null && <span className="text-muted">{` since ${clockTime(sinceMs)}`}</span>}
      </button>
      <span className="h-4 w-px bg-line" aria-hidden />
      <button type="button" className={`${half} rounded-r-full`} title="Mark as read, stay here (Esc also goes to the newest message)" onClick={onMarkRead}>
        <Check size={13} aria-hidden />
        Mark as read
      </button>
    </div>
  );
}

export function DayPill({ label }: { label: string }) {
  return (
    <div className="rounded-full border border-line bg-raised px-2.5 py-0.5 text-2xs font-semibold text-muted shadow-sm" data-day-pill>
      {label}
    </div>
  );
}

export function JumpToPresent({ counter, onJump }: { counter: number; onJump(): void }) {
  return (
    <button type="button" className={`${pill} ${half} rounded-full`} title="Jump to present (End)" aria-keyshortcuts="End" onClick={onJump} data-jump-present>
      {counter > 0 && (
        <>
          <span aria-live="polite" className="text-accent">
            {newMessagesText(counter)}
          </span>
          <span className="h-4 w-px bg-line" aria-hidden />
        </>
      )}
      <span>Jump to present</span>
      <ArrowDown size={13} aria-hidden />
      <Kbd>End</Kbd>
    </button>
  );
}

/** The top and bottom rows that hold the pills, right of `cover` px left free by a side panel. */
export function PillRows({ top, bottom }: { top: ReactNode; bottom: ReactNode }) {
  return (
    <>
      <div className={`${rowAt} top-2 flex-col items-center gap-1.5`} style={{ right: "var(--chat-cover, 0px)" }}>
        {top}
      </div>
      <div className={`${rowAt} bottom-3`} style={{ right: "var(--chat-cover, 0px)" }}>
        {bottom}
      </div>
    </>
  );
}
