// The message list: the window of rows (GroupRows.tsx, listRows.tsx) with its scroll (scroll/), the
// floating pills, and the intro above the lines; what floats over the lines is LineOverlays.tsx, and
// the list's keys listKeys.ts.
import { useMemo, useRef, type KeyboardEvent } from "react";
import { buildRows, groupLines } from "../chatmodel/grouping";
import { useMotionReduced } from "../store/appearance";
import { useView } from "../store/store";
import type { View } from "../store/view";
import { actionsOn } from "./lines";
import { Rows } from "./GroupRows";
import { HistoryRow, LoadingRows } from "./listRows";
import { LineActionsContext } from "./MessageLine";
import { DayPill, JumpToPresent, PillRows, UnreadPill } from "./ChatPills";
import { dividerOf, unreadLines } from "./scroll/rules";
import { drawnRows } from "./scroll/drawn";
import type { Toaster } from "./toaster";
import { useChatScroll } from "./scroll/useChatScroll";
import { pageEvents } from "../events/pageEvents";
import { ListIntro } from "./ListIntro";
import { listKeys } from "./listKeys";
import { LineOverlays, useOverlays } from "./LineOverlays";

/** The id of the first unread line while the divider applies, else null. */
export function firstUnreadId(view: Pick<View, "openText" | "chatDivider" | "chat">, acknowledged: number | null): number | null {
  return unreadLines(view.chat, dividerOf(view, acknowledged))[0]?.id ?? null;
}

export interface MessageListProps {
  variant: "page" | "panel";
  toast: Toaster;
}

export function MessageList({ variant, toast }: MessageListProps) {
  const view = useView();
  const page = variant === "page";
  const list = useRef<HTMLDivElement>(null);
  const toastRef = useRef(toast);
  toastRef.current = toast;

  const olderRow = useRef<HTMLDivElement>(null);
  const scroll = useChatScroll(list, olderRow, view, page, (text) => toastRef.current("error", text));
  const { loadOlder, loadNewer, jumpToPresent, contentLoaded } = scroll;

  const on = actionsOn(view);
  const canMark = on && view.mePerson !== null;
  const firstUnread = firstUnreadId(view, scroll.acked);
  const groups = useMemo(() => groupLines(view.chat, firstUnread), [view.chat, firstUnread]);
  const allRows = useMemo(() => buildRows(groups, firstUnread), [groups, firstUnread]);
  const { drawFrom, drawAll } = scroll;
  const drawnPart = useMemo(() => drawnRows(allRows, view.chat, drawFrom), [allRows, view.chat, drawFrom]);
  const rows = drawnPart.rows;
  scroll.drawn.current = drawnPart;
  // Whole groups are drawn: a first drawn line inside the first group leaves nothing out.
  if (drawFrom !== null && drawnPart.hidden === 0) drawAll();
  const everyLine = drawnPart.hidden === 0;
  const channel = view.channels.find((c) => c.id === (view.openText ?? view.chatTarget));
  const textChannel = view.openText !== null;

  const unread = unreadLines(view.chat, dividerOf(view, scroll.acked));
  const jumpShows = scroll.pills.jumpButton || scroll.pills.counter > 0 || view.chatNewer;
  const reduced = useMotionReduced();

  const overlays = useOverlays(list, view, toast, contentLoaded);
  const { menu, picker, confirm, actions } = overlays;
  const keys = (e: KeyboardEvent<HTMLDivElement>) =>
    listKeys(e, {
      list: list.current!,
      page,
      busy: menu !== null || picker !== null || confirm !== null,
      openText: view.openText,
      lineOf: overlays.lineOf,
      actions,
      openPicker: overlays.openPicker,
      acknowledge: scroll.acknowledge,
      jumpToPresent,
    });

  const firstUnreadLine = unread[0];
  return (
    <LineActionsContext.Provider value={actions}>
      <div className="relative flex min-h-0 flex-1 flex-col">
      <div
        ref={list}
        tabIndex={0}
        role="log"
        aria-label="Messages"
        data-message-list={variant}
        onScroll={scroll.onScroll}
        onScrollEnd={scroll.onScrollEnd}
        onWheel={scroll.onUserMove}
        onPointerDown={scroll.onUserMove}
        onKeyDown={(e) => {
          scroll.onUserMove();
          keys(e);
        }}
        className="scroll-thin relative flex min-h-0 flex-1 flex-col overflow-y-auto pt-2 outline-none focus-visible:ring-2 focus-visible:ring-accent/40 focus-visible:ring-inset"
        // The room under the lines eases away with the button: at the bottom the lines glide down to
        // the end instead of jumping by the button's height.
        style={{ paddingBottom: jumpShows ? 52 : 8, transition: reduced ? undefined : "padding-bottom 160ms ease-out" }}
      >
        {page && !view.chatReady ? (
          <LoadingRows />
        ) : (
          <>
            <div className="flex-1" />
            {everyLine && view.chatMore && (
              <HistoryRow rowRef={olderRow} loading={view.chatLoadingOlder} loadingText="Loading older messages" buttonText="Load older messages" onLoad={loadOlder} />
            )}
            {everyLine && <ListIntro view={view} page={page} channel={channel} />}
            <Rows
              key={view.chatEpoch}
              rows={rows}
              variant={variant}
              on={on}
              canMark={canMark}
              people={view.people}
              me={view.mePerson}
              downloads={view.downloads}
              previewMaxBytes={view.previewMaxBytes}
              textChannel={textChannel}
              editingId={view.chatEditing?.id ?? null}
              menuId={menu?.id ?? null}
              pickerId={picker?.id ?? null}
              confirmId={confirm}
              firstUnread={firstUnread}
              drawFrom={drawFrom}
            />
            {view.chatNewer && (
              <HistoryRow loading={view.chatLoadingNewer} loadingText="Loading newer messages" buttonText="Load newer messages" onLoad={loadNewer} />
            )}
          </>
        )}
      </div>
      <PillRows
        top={
          <>
            {scroll.pills.unread && unread.length > 0 && (
              <UnreadPill count={unread.length} sinceMs={firstUnreadLine?.tsMs ?? null} onShow={scroll.showUnread} onMarkRead={scroll.markRead} />
            )}
            {scroll.pills.day !== null && <DayPill label={scroll.pills.day} />}
          </>
        }
        bottom={
          jumpShows && (
            <JumpToPresent
              counter={scroll.pills.counter}
              onJump={() => {
                jumpToPresent();
                pageEvents.emit("focusComposer");
              }}
            />
          )
        }
      />
      <div className="sr-only" aria-live="polite" data-chat-live>
        {scroll.live}
      </div>
      </div>
      <LineOverlays overlays={overlays} list={list} groups={groups} on={on} canMark={canMark} />
    </LineActionsContext.Provider>
  );
}

