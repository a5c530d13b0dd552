// The chips of the files attached to the message being written: progress, size or failure, and a
// button that removes each.
import { X } from "lucide-react";
import { cx } from "../kit";
import type { UploadView } from "../store/view";
import { fileSize } from "./lines";

export function UploadChips({ uploads, onRemove }: { uploads: readonly UploadView[]; onRemove(key: number): void }) {
  if (uploads.length === 0) return null;
  return (
    <div role="group" aria-label="Attached files" className="mb-1 flex flex-wrap gap-1.5" data-uploads>
      {uploads.map((u) => (
        <span
          key={u.key}
          title={u.error ? `${u.name}: ${u.error}` : u.name}
          data-upload={u.name}
          className={cx("flex items-center gap-1.5 rounded-md border bg-raised px-2 py-1 text-xs", u.error ? "max-w-[360px] border-danger" : "max-w-[200px] border-line")}
        >
          {!u.done && !u.error && <span className="size-3 shrink-0 animate-spin rounded-full border-2 border-line-strong border-t-transparent" aria-hidden />}
          <span className="min-w-0 truncate text-fg">{u.name}</span>
          {/* A refusal says why on the chip itself, not only in its tooltip. */}
          {u.error ? (
            <span className="min-w-0 shrink-[0.5] truncate text-danger" data-upload-error>
              {u.error}
            </span>
          ) : (
            <span className="shrink-0 text-faint tabular-nums">{u.done ? fileSize(u.size) : `${Math.round((100 * u.sent) / Math.max(1, u.size))}%`}</span>
          )}
          <button type="button" aria-label={`Remove ${u.name}`} className="shrink-0 rounded-sm hover:bg-hover" onClick={() => onRemove(u.key)}>
            <X size={12} aria-hidden />
          </button>
        </span>
      ))}
    </div>
  );
}
