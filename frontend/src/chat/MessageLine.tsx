// One chat line in the message list: avatar or hover time, reply quote, header, body, marks, files,
// previews, reactions, and its action bar or delete confirmation.
import { createContext, memo, useContext, useState, type MouseEvent, type ReactNode } from "react";
import { Check, MoreHorizontal, Pencil, Pin, Reply, SmilePlus, Trash2 } from "lucide-react";
import { MessageBody } from "../format/MessageBody";
import { ReactionBar } from "../emoji/ReactionBar";
import { Avatar } from "../people/Avatar";
import { clockTime, fullDateTime } from "../store/display";
import type { ChatView, DownloadView, PersonView, U32 } from "../store/view";
import { cx } from "../kit";
import { FileCard, InlinePicture, PreviewCard, ReplyQuote } from "./attachments";
import { isInlinePicture, keyHints, type LineFlags } from "./lines";
import type { Anchor } from "../emoji/placement";
import { waitingPart } from "../kit/laterPart";

// The box that edits a line in place, a chunk of its own: it shows only once the user edits.
const EditBox = waitingPart(() => import("./EditBox"), (m) => m.EditBox);

/** What a line asks of its list; the functions stay the same object for the list's lifetime. */
export interface LineActions {
  openMenu(id: number, x: number, y: number, returnTo: HTMLElement | null): void;
  togglePicker(id: number, anchor: Anchor, returnTo: HTMLElement | null): void;
  confirmDelete(id: number): void;
  cancelDelete(id: number): void;
  deleteNow(id: number): void;
  reply(id: number): void;
  edit(id: number): void;
  react(line: ChatView, emoji: string, fromKeyboard: boolean, lineEl: HTMLElement | null): void;
  author(e: MouseEvent<HTMLElement>, line: ChatView): void;
  contentLoaded(): void;
}

export const LineActionsContext = createContext<LineActions | null>(null);

export interface MessageLineProps {
  line: ChatView;
  first: boolean;
  /** The line's flags, passed one by one so that an unchanged line is not drawn again. */
  actions: boolean;
  markable: boolean;
  editable: boolean;
  variant: "page" | "panel";
  people: readonly PersonView[];
  me: U32 | null;
  downloads: readonly DownloadView[];
  previewMaxBytes: number;
  textChannel: boolean;
  editing: boolean;
  menuOpen: boolean;
  pickerOpen: boolean;
  confirming: boolean;
  /** The first line of the first unread group: the bar sits lower, clear of the divider. */
  lowered: boolean;
  photo: string | null;
}

const rectOf = (el: HTMLElement): Anchor => {
  const r = el.getBoundingClientRect();
  return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
};

export const MessageLine = memo(function MessageLine(p: MessageLineProps) {
  const act = useContext(LineActionsContext)!;
  const { line, variant } = p;
  const flags: LineFlags = { actions: p.actions, markable: p.markable, editable: p.editable };
  const [within, setWithin] = useState(false);
  // The action bar exists only while it can show: hundreds of hidden bars cost more to create than
  // every other part of the lines together.
  const [hover, setHover] = useState(false);
  const page = variant === "page";
  const col = page ? 32 : 24;
  const lineEl = (e: { currentTarget: Element }) => e.currentTarget.closest<HTMLElement>("[data-message-id]");
  const barPinned = p.menuOpen || p.pickerOpen || p.confirming;
  const showBar = flags.actions && !p.editing && (hover || within || barPinned);

  return (
    <div
      data-message-id={line.id}
      data-line={line.id}
      data-markable={flags.markable || undefined}
      data-editable={flags.editable || undefined}
      data-mentions-me={line.mentionsMe || undefined}
      tabIndex={flags.actions ? -1 : undefined}
      aria-keyshortcuts={flags.actions ? keyHints(flags) : undefined}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      onFocus={() => setWithin(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node)) setWithin(false);
      }}
      onContextMenu={(e) => {
        if (!flags.actions) return;
        if ((window.getSelection()?.toString() ?? "") !== "") return;
        e.preventDefault();
        act.openMenu(line.id, e.clientX, e.clientY, e.currentTarget);
      }}
      className={cx(
        "group/line relative flex gap-2.5 rounded-md px-2 py-0.5 outline-none focus-visible:ring-2 focus-visible:ring-accent/60",
        line.mentionsMe ? "bg-accent/8 shadow-[inset_3px_0_0_var(--accent)]" : "hover:bg-hover/60",
        p.first && "mt-2",
      )}
    >
      <div className="shrink-0" style={{ width: col }}>
        {p.first ? (
          <button
            type="button"
            aria-label={`${line.from}'s profile`}
            onClick={(e) => act.author(e, line)}
            className="block rounded-full"
            style={{ marginTop: line.reply ? 22 : 2 }}
          >
            <Avatar name={line.from ?? ""} avatar={line.avatar} photo={p.photo} size={col} />
          </button>
        ) : (
          <span className="block pt-0.5 text-right text-2xs text-faint tabular-nums opacity-0 group-hover/line:opacity-100 group-focus-within/line:opacity-100" title={fullDateTime(line.tsMs)}>
            <span aria-hidden>{clockTime(line.tsMs)}</span>
            <span className="sr-only">{`${line.from}, ${clockTime(line.tsMs)}`}</span>
          </span>
        )}
      </div>
      <div className="min-w-0 flex-1">
        {line.reply && <ReplyQuote reply={line.reply} people={p.people} />}
        {p.first && (
          <div className="flex items-baseline gap-2">
            <button
              type="button"
              tabIndex={-1}
              onClick={(e) => act.author(e, line)}
              title={p.textChannel ? "Shift+click to mention" : undefined}
              className={cx("font-semibold text-fg hover:underline", page ? "text-md" : "text-base")}
            >
              {line.from}
            </button>
            <span className="text-2xs text-faint tabular-nums" title={fullDateTime(line.tsMs)}>
              {clockTime(line.tsMs)}
            </span>
          </div>
        )}
        {line.deleted ? (
          <div className="flex items-center gap-1.5 text-sm text-faint italic" data-deleted>
            <Trash2 size={12} aria-hidden />
            Message deleted
          </div>
        ) : (
          <>
            {!p.editing && line.text !== "" && (
              <div className={cx("text-base text-fg", page ? "" : "text-sm")}>
                <MessageBody text={line.text} mine={line.mine} people={p.people} me={p.me} />
                {line.mentionsMe && <span className="sr-only">Mentions you</span>}
              </div>
            )}
            {p.editing && <EditBox line={line} />}
            {((line.edited && !p.editing) || line.pinned) && (
              <div className="flex items-center gap-2 text-2xs text-faint">
                {line.edited && !p.editing && <span title="Edited by its author">(edited)</span>}
                {line.pinned && (
                  <span className="inline-flex items-center gap-1" title="Pinned in this channel" data-pinned>
                    <Pin size={10} aria-hidden />
                    Pinned
                  </span>
                )}
              </div>
            )}
            {line.files.length > 0 && (
              <div className="mt-1 flex flex-col items-start gap-1.5">
                {line.files.map((f) =>
                  isInlinePicture(f, p.previewMaxBytes) ? (
                    <InlinePicture key={f.id} file={f} downloads={p.downloads} onLoad={act.contentLoaded} />
                  ) : (
                    <FileCard key={f.id} file={f} downloads={p.downloads} />
                  ),
                )}
              </div>
            )}
            {line.previews.length > 0 && (
              <div className="mt-1 flex flex-col items-start gap-1.5">
                {line.previews.map((pv, k) => (
                  <PreviewCard key={`${pv.url}-${k}`} preview={pv} onLoad={act.contentLoaded} />
                ))}
              </div>
            )}
            {page && (
              <ReactionBar
                line={line}
                people={p.people}
                me={p.me}
                enabled={flags.actions}
                tabbable={within}
                pickerOpen={p.pickerOpen}
                onToggle={(emoji, kb) => act.react(line, emoji, kb, null)}
                onAdd={(el) => act.togglePicker(line.id, rectOf(el), el)}
              />
            )}
          </>
        )}
      </div>
      {showBar &&
        (p.confirming ? (
          <div
            role="group"
            aria-label="Delete this message?"
            className="absolute -top-3 right-2 z-10 flex items-center gap-1 rounded-md border border-line bg-raised p-1 text-sm shadow-float"
            onKeyDown={(e) => {
              if (e.key === "Escape") {
                e.preventDefault();
                e.stopPropagation();
                act.cancelDelete(line.id);
              }
            }}
          >
            <span className="px-1 text-muted">Delete?</span>
            <button
              type="button"
              autoFocus
              onClick={() => act.deleteNow(line.id)}
              className="inline-flex h-7 items-center gap-1 rounded-md bg-danger px-2 font-medium text-on-danger"
            >
              <Check size={14} aria-hidden />
              Delete
            </button>
            <button type="button" onClick={() => act.cancelDelete(line.id)} className="inline-flex h-7 items-center rounded-md px-2 text-muted hover:bg-hover">
              Cancel
            </button>
          </div>
        ) : (
          <div
            role="toolbar"
            aria-label="Message actions"
            data-action-bar
            className={cx(
              "absolute right-2 z-10 items-center gap-0.5 rounded-md border border-line bg-raised p-0.5 shadow-float",
              p.lowered ? "top-1" : "-top-3",
              barPinned ? "flex" : "hidden group-hover/line:flex group-focus-within/line:flex",
            )}
          >
            <BarButton label="Add reaction" title="Add reaction (+)" onClick={(e) => act.togglePicker(line.id, rectOf(e.currentTarget), lineEl(e))}>
              <SmilePlus size={15} aria-hidden />
            </BarButton>
            <BarButton label="Reply" title="Reply (R)" onClick={() => act.reply(line.id)}>
              <Reply size={15} aria-hidden />
            </BarButton>
            {flags.editable && (
              <BarButton label="Edit" title="Edit (E)" onClick={() => act.edit(line.id)}>
                <Pencil size={15} aria-hidden />
              </BarButton>
            )}
            <BarButton
              label="More actions"
              title="More"
              onClick={(e) => {
                const r = e.currentTarget.getBoundingClientRect();
                act.openMenu(line.id, r.right - 228, r.bottom + 4, lineEl(e));
              }}
            >
              <MoreHorizontal size={15} aria-hidden />
            </BarButton>
          </div>
        ))}
    </div>
  );
});

function BarButton({ label, title, onClick, children }: { label: string; title: string; onClick(e: MouseEvent<HTMLButtonElement>): void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={title}
      onClick={onClick}
      className="inline-flex size-7 items-center justify-center rounded-sm text-muted hover:bg-hover hover:text-fg focus-visible:bg-hover"
    >
      {children}
    </button>
  );
}
