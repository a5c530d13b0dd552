// The chat pane: the message list of one chat window and the composer below it, in the text channel
// page or in the call chat beside the stage; files dragged over it can be dropped to attach them.
import { useRef, useState, type DragEvent } from "react";
import { Upload as UploadIcon } from "lucide-react";
import { useView } from "../store/store";
import { Composer } from "./Composer";
import { composerState } from "./composer";
import { MessageList } from "./MessageList";
import type { Toaster } from "./toaster";
import { useRefusedUploads } from "./useRefusedUploads";
import { pageEvents } from "../events/pageEvents";

const carriesFiles = (e: DragEvent) => [...e.dataTransfer.types].includes("Files");

export function ChatPane({ variant, toast }: { variant: "page" | "panel"; toast: Toaster }) {
  const view = useView();
  const files = useRefusedUploads(view);
  const canAttach = composerState({ ...view, uploads: files.uploads }, variant, "", []).canAttach;
  // Entries and exits of child elements come in pairs: the overlay shows while the count is above 0.
  const depth = useRef(0);
  const [over, setOver] = useState(false);
  const channel = view.channels.find((c) => c.id === view.chatTarget);

  const enter = (e: DragEvent) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    depth.current++;
    setOver(canAttach);
  };
  const leave = (e: DragEvent) => {
    if (!carriesFiles(e)) return;
    depth.current = Math.max(0, depth.current - 1);
    if (depth.current === 0) setOver(false);
  };
  const drop = (e: DragEvent) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    depth.current = 0;
    setOver(false);
    if (!canAttach) return;
    files.attach([...e.dataTransfer.files].slice(0, Math.max(0, view.filesPerMessage - files.uploads.length)));
    pageEvents.emit("focusComposer");
  };

  return (
    <section
      className="relative flex min-h-0 flex-1 flex-col"
      data-chat-pane={variant}
      onDragEnter={enter}
      onDragLeave={leave}
      onDragOver={(e) => {
        if (carriesFiles(e)) e.preventDefault();
      }}
      onDrop={drop}
    >
      <MessageList variant={variant} toast={toast} />
      <Composer variant={variant} toast={toast} files={files} />
      {over && (
        <div className="pointer-events-none absolute inset-2 z-30 flex flex-col items-center justify-center gap-1 rounded-xl border-2 border-dashed border-accent bg-bg/85 text-center" data-drop-overlay data-floating>
          <UploadIcon size={28} aria-hidden className="text-accent" />
          <p className="text-md font-semibold text-fg">
            Drop to send to {variant === "page" ? "#" : ""}
            {channel?.name}
          </p>
          <p className="text-sm text-muted">Up to {view.filesPerMessage} files in one message</p>
        </div>
      )}
    </section>
  );
}
