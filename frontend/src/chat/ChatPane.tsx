// The chat pane: the message list of one chat window (the composer below it comes later), in the
// text channel page or in the call chat beside the stage.
import { MessageList, type Toaster } from "./MessageList";

export function ChatPane({ variant, toast }: { variant: "page" | "panel"; toast: Toaster }) {
  return (
    <section className="flex min-h-0 flex-1 flex-col" data-chat-pane={variant}>
      <MessageList variant={variant} toast={toast} />
    </section>
  );
}
