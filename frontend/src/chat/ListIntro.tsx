// What the message list shows above its lines when it holds all of them: a call chat's empty state,
// a text channel's welcome while it has no lines, and the channel's start once it has some.
import { Button } from "../kit";
import { dispatch } from "../store/store";
import type { ChannelView, View } from "../store/view";
import { pageEvents } from "../events/pageEvents";

export interface ListIntroProps {
  view: View;
  /** A text channel's page (true) or a call's chat panel. */
  page: boolean;
  /** The channel the list shows, where it is known. */
  channel: ChannelView | undefined;
}

/** The intro for `view`'s list, or null while older lines may still come or the panel has lines. */
export function ListIntro({ view, page, channel }: ListIntroProps) {
  if (!page) {
    if (view.chat.length > 0 || view.chatMore) return null;
    const firstText = view.channels.find((c) => c.kind === "text");
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2 p-6 text-center" data-empty>
        <p className="text-md font-semibold text-fg">Say something to the call</p>
        <p className="text-sm text-muted">Anyone who joins sees it. It's deleted when the last person leaves.</p>
        {firstText && (
          <Button size="sm" variant="outline" className="mt-2" onClick={() => dispatch({ type: "openText", channelId: firstText.id })}>
            Something to keep? Use #{firstText.name}
          </Button>
        )}
      </div>
    );
  }
  if (view.chatMore) return null;
  const name = channel?.name ?? "";
  if (view.chat.length === 0) {
    return (
      <div className="flex flex-col gap-1 px-4 pt-8 pb-4" data-intro>
        <h2 className="text-xl font-bold text-fg">Welcome to #{name}</h2>
        <p className="text-sm text-muted">This is the start of #{name}. Messages here are kept, so anyone who joins later can catch up.</p>
        {view.conn.kind === "connected" && (
          <div>
            <Button variant="primary" size="sm" className="mt-2" onClick={() => pageEvents.emit("focusComposer")}>
              Write the first message
            </Button>
          </div>
        )}
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-1 px-4 pt-6 pb-2" data-intro>
      <h2 className="text-lg font-bold text-fg">This is the start of #{name}</h2>
      <p className="text-sm text-muted">Messages here are kept, so anyone can catch up later.</p>
    </div>
  );
}
