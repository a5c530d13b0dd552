// What a line carries besides its text: reply quotes, inline pictures, file cards and link previews.
import { useState } from "react";
import { Archive, Check, Download, File, FileText, Film, Image, Music, Reply } from "lucide-react";
import { transport } from "../bridge";
import { plainSnippet } from "../chatmodel/mentions";
import { ISOLATE } from "../format/bidi";
import { snippetSource } from "../format/snippet";
import { dispatch } from "../store/store";
import type { DownloadView, FileView, PersonView, PreviewView, ReplyView } from "../store/view";
import { downloadStatus, fileKind, fileSize, type FileKind } from "./lines";

/** The quote of the message a line replies to; a click jumps to it. */
export function ReplyQuote({ reply, people }: { reply: ReplyView; people: readonly PersonView[] }) {
  if (reply.deleted) {
    return (
      <div className="mb-0.5 flex items-center gap-1.5 text-xs text-faint italic" data-reply-quote="deleted">
        <Reply size={12} aria-hidden className="shrink-0" />
        Original message deleted
      </div>
    );
  }
  const name = reply.mine ? "you" : reply.name;
  const source = snippetSource(reply.snippet);
  const empty = source.trim() === "";
  const snippet = plainSnippet(source, people);
  return (
    <button
      type="button"
      data-reply-quote={reply.id}
      title="Show the original message"
      aria-label={`Reply to ${name}: ${snippet}. Show the original message`}
      onClick={() => dispatch({ type: "jumpTo", messageId: reply.id })}
      className="mb-0.5 flex max-w-full min-w-0 items-center gap-1.5 rounded-sm text-left text-xs text-muted hover:text-fg"
    >
      <Reply size={12} aria-hidden className="shrink-0" />
      <span className="shrink-0 font-semibold">{name}</span>
      <span className={`min-w-0 truncate ${ISOLATE}` + (empty ? " italic" : "")}>{snippet}</span>
    </button>
  );
}

const ICONS: Record<FileKind, typeof File> = { image: Image, video: Film, audio: Music, archive: Archive, document: FileText, file: File };

/** A file as a card: its kind's icon, name, status line and a download button. */
export function FileCard({ file, downloads }: { file: FileView; downloads: readonly DownloadView[] }) {
  const status = downloadStatus(file, downloads);
  const Icon = ICONS[fileKind(file.mime)];
  return (
    <div className="flex w-full max-w-[280px] items-center gap-2.5 rounded-md border border-line bg-raised p-2" data-file-card={file.id}>
      <span className="inline-flex size-9 shrink-0 items-center justify-center rounded-md bg-hover text-muted">
        <Icon size={18} aria-hidden />
      </span>
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="truncate text-sm font-medium text-fg" title={file.name}>
          {file.name}
        </span>
        <span className={"text-xs " + (status.kind === "failed" ? "text-danger" : "text-muted")} data-file-status={status.kind}>
          {status.text}
        </span>
      </span>
      <button
        type="button"
        aria-label={`Download ${file.name}`}
        title={`Download ${file.name}`}
        disabled={status.kind === "running"}
        onClick={() => dispatch({ type: "downloadFile", fileId: file.id, size: file.size })}
        className="inline-flex size-8 shrink-0 items-center justify-center rounded-md text-muted hover:bg-hover hover:text-fg disabled:opacity-50"
      >
        {status.kind === "done" ? <Check size={16} aria-hidden /> : <Download size={16} aria-hidden />}
      </button>
    </div>
  );
}

/** A picture drawn in the line; it opens in full size, and becomes its file card when it cannot load. */
export function InlinePicture({ file, downloads, onLoad }: { file: FileView; downloads: readonly DownloadView[]; onLoad?: () => void }) {
  const [failed, setFailed] = useState(false);
  if (failed) return <FileCard file={file} downloads={downloads} />;
  return (
    <button
      type="button"
      data-picture={file.id}
      title={`${file.name} · ${fileSize(file.size)} — open full size`}
      aria-label={`${file.name}, open full size`}
      onClick={() => transport.openFile(file.id)}
      className="inline-block max-w-full overflow-hidden rounded-md border border-line align-top leading-none"
    >
      <img
        src={transport.fileUrl(file.id)}
        alt={file.name}
        loading="lazy"
        draggable={false}
        onLoad={onLoad}
        onError={() => setFailed(true)}
        className="block h-auto max-h-[240px] w-auto max-w-[320px] object-contain"
      />
    </button>
  );
}

/** A link preview: a link to the page with its picture, site, title and description. */
export function PreviewCard({ preview, onLoad }: { preview: PreviewView; onLoad?: () => void }) {
  const [imageFailed, setImageFailed] = useState(false);
  return (
    <a
      href={preview.url}
      title={preview.url}
      draggable={false}
      data-preview={preview.url}
      onClick={(e) => {
        e.preventDefault();
        transport.openLink(preview.url);
      }}
      onAuxClick={(e) => e.preventDefault()}
      className="flex w-full max-w-[280px] flex-col overflow-hidden rounded-md border border-line bg-raised hover:border-line-strong"
    >
      {preview.image !== null && !imageFailed && (
        <span className="block aspect-video w-full overflow-hidden bg-hover">
          <img
            src={transport.fileUrl(preview.image)}
            alt=""
            loading="lazy"
            draggable={false}
            onLoad={onLoad}
            onError={() => setImageFailed(true)}
            className="size-full object-cover"
          />
        </span>
      )}
      <span className="flex flex-col gap-0.5 p-2">
        {preview.siteName && <span className="text-2xs text-faint">{preview.siteName}</span>}
        <span className="line-clamp-2 text-sm font-semibold text-fg">{preview.title}</span>
        {preview.description && <span className="line-clamp-2 text-xs text-muted">{preview.description}</span>}
      </span>
    </a>
  );
}
