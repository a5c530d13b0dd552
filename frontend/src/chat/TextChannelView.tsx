// An open text channel until its own page arrives: a plain header over the chat pane.
import { Hash } from "lucide-react";
import { useView } from "../store/store";
import { ChatPane } from "./ChatPane";
import type { Toaster } from "./MessageList";

export function TextChannelView({ toast }: { toast: Toaster }) {
  const view = useView();
  const channel = view.channels.find((c) => c.id === view.openText);
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-open-text={channel?.name}>
      <header className="flex h-12 shrink-0 items-center gap-2 border-b border-line px-4">
        <Hash size={16} aria-hidden className="text-muted" />
        <h1 className="text-md font-semibold text-fg">{channel?.name}</h1>
      </header>
      <ChatPane key={channel?.id} variant="page" toast={toast} />
    </div>
  );
}
