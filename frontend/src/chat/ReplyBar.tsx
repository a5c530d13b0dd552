// The bar above the composer while a reply is being written: the message replied to (a button that
// shows it) and the button that cancels the reply.
import { Reply, X } from "lucide-react";
import { plainSnippet } from "../chatmodel/mentions";
import { cx } from "../kit";
import { dispatch } from "../store/store";
import type { PersonView, View } from "../store/view";

export function ReplyBar({ replying, people, onCancelled }: { replying: NonNullable<View["chatReplying"]>; people: readonly PersonView[]; onCancelled(): void }) {
  return (
    <div className="mb-1 flex items-center gap-2 rounded-t-md bg-raised px-3 py-1.5 text-sm text-muted" data-reply-bar>
      <button
        type="button"
        title="Show the message"
        className="flex min-w-0 flex-1 items-center gap-1.5 text-left"
        onClick={() => dispatch({ type: "jumpTo", messageId: replying.id })}
      >
        <Reply size={14} aria-hidden className="shrink-0" />
        <span className="shrink-0">
          Replying to <b className="text-fg">{replying.name}</b>
        </span>
        <span className={cx("truncate", replying.snippet === "" && "italic")}>{plainSnippet(replying.snippet, people)}</span>
      </button>
      <button
        type="button"
        aria-label="Cancel reply"
        title="Cancel reply (Esc)"
        className="rounded-sm p-0.5 hover:bg-hover"
        onClick={() => {
          dispatch({ type: "cancelReply" });
          onCancelled();
        }}
      >
        <X size={14} aria-hidden />
      </button>
    </div>
  );
}
