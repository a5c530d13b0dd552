// The message list's rows that are not messages: day and unread dividers, system notices, the
// loading skeleton and the rows that load older or newer history.
import type { RefObject } from "react";
import { TriangleAlert } from "lucide-react";
import { Button, Pill } from "../kit";
import { dayLabel } from "../store/display";
import type { ChatView } from "../store/view";

export function DayRow({ tsMs }: { tsMs: number }) {
  const label = dayLabel(tsMs, Date.now());
  return (
    <div role="separator" aria-label={label} data-day={label} className="my-3 flex items-center gap-3 px-2 text-2xs font-semibold text-faint">
      <span className="h-px flex-1 bg-line" />
      {label}
      <span className="h-px flex-1 bg-line" />
    </div>
  );
}

export function NewRow() {
  return (
    <div role="separator" aria-label="New messages" data-new-row className="relative my-2 flex items-center px-2">
      <span className="h-px flex-1 bg-danger" />
      <span className="ml-2 rounded-sm bg-danger px-1.5 text-2xs font-bold text-on-danger uppercase">New</span>
    </div>
  );
}

export function SystemRow({ line }: { line: ChatView }) {
  return (
    <div className="my-2 flex justify-center px-2" data-system-line>
      <Pill tone="danger" className="max-w-full gap-1.5">
        <TriangleAlert size={12} aria-hidden className="shrink-0" />
        <span className="min-w-0 break-words">{line.text}</span>
      </Pill>
    </div>
  );
}

const SKELETON: string[][] = [["58%", "34%"], ["72%"], ["46%", "64%", "28%"], ["52%"], ["66%", "40%"]];

export function LoadingRows() {
  return (
    <div role="status" aria-label="Loading messages" className="flex flex-col gap-5 p-4">
      {SKELETON.map((bars, k) => (
        <div key={k} className="flex gap-3" style={{ animationDelay: `${k * 90}ms` }}>
          <span className="size-8 shrink-0 animate-pulse rounded-full bg-hover" style={{ animationDelay: `${k * 90}ms` }} />
          <span className="flex flex-1 flex-col gap-2 pt-1">
            {bars.map((w, j) => (
              <span key={j} className="h-3 animate-pulse rounded-sm bg-hover" style={{ width: w, animationDelay: `${k * 90}ms` }} />
            ))}
          </span>
        </div>
      ))}
    </div>
  );
}

export function HistoryRow({ rowRef, loading, loadingText, buttonText, onLoad }: { rowRef?: RefObject<HTMLDivElement | null>; loading: boolean; loadingText: string; buttonText: string; onLoad(): void }) {
  return (
    <div ref={rowRef} className="flex h-11 shrink-0 items-center justify-center" data-history-row>
      {loading ? (
        <span role="status" className="flex items-center gap-2 text-xs text-muted">
          <span className="size-3 animate-spin rounded-full border-2 border-line-strong border-t-transparent" aria-hidden />
          {loadingText}
        </span>
      ) : (
        <Button size="sm" variant="ghost" onClick={onLoad}>
          {buttonText}
        </Button>
      )}
    </div>
  );
}
