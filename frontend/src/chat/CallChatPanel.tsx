// The call chat: a side panel beside the call stage with the chat of the user's voice channel.
import { m } from "motion/react";
import { X } from "lucide-react";
import { Button, IconButton, durations, ease } from "../kit";
import { useWindowWidth } from "../people/useWindowWidth";
import { useView } from "../store/store";
import { ChatPane } from "./ChatPane";
import type { Toaster } from "./toaster";

/** At this window width or less the panel covers the whole width. */
export const FULL_WIDTH_PX = 1000;

export function CallChatPanel({ onClose, toast }: { onClose(): void; toast: Toaster }) {
  const view = useView();
  const narrow = useWindowWidth() <= FULL_WIDTH_PX;
  const channel = view.channels.find((c) => c.id === view.channel);
  return (
    <m.aside
      aria-label="Call chat"
      data-call-chat-panel
      data-floating={narrow || undefined}
      initial={{ opacity: 0, x: 40 }}
      animate={{ opacity: 1, x: 0 }}
      exit={{ opacity: 0, x: 40 }}
      transition={{ duration: durations.base, ease }}
      className={
        narrow
          ? "absolute inset-0 z-30 flex flex-col bg-bg"
          : "relative flex w-[340px] shrink-0 flex-col border-l border-line bg-bg"
      }
    >
      <header className="flex items-start gap-2 border-b border-line px-3 py-2.5">
        <div className="min-w-0 flex-1">
          <div className="flex items-baseline gap-2">
            <h2 className="text-base font-semibold text-fg">Call chat</h2>
            {channel && <span className="truncate text-sm text-muted">{channel.name}</span>}
          </div>
          <p className="text-2xs text-faint">Not saved · cleared when everyone leaves</p>
        </div>
        {narrow ? (
          <Button size="sm" variant="outline" onClick={onClose}>
            Close
          </Button>
        ) : (
          <IconButton label="Close chat" onClick={onClose}>
            <X size={16} aria-hidden />
          </IconButton>
        )}
      </header>
      <ChatPane variant="panel" toast={toast} />
    </m.aside>
  );
}
