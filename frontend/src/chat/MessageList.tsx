// The message list: the window of rows (GroupRows.tsx, listRows.tsx), the message menu, the reaction
// picker, the delete confirmation and the list's keys; the floating pills, and the intro and empty
// states.
import { useCallback, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { AnimatePresence } from "motion/react";
import { buildRows, groupLines, type MessageGroup } from "../chatmodel/grouping";
import { toDisplay } from "../chatmodel/mentions";
import { EmojiPicker } from "../emoji/later";
import { keyAnchor, menuAnchor, type Anchor } from "../emoji/placement";
import { reactAction } from "../emoji/reactions";
import { copyLinkOf } from "../format/links";
import { messageKeyAction } from "../keys/shortcuts";
import { Button, ContextMenu } from "../kit";
import { focusQuietly } from "../kit/focus";
import { useMotionReduced } from "../store/appearance";
import { dispatch, useView } from "../store/store";
import type { ChatView, View } from "../store/view";
import { actionsOn, lineFlags, menuEntries, type MenuEntry } from "./lines";
import { Rows } from "./GroupRows";
import { LineMenuEntry } from "./LineMenuEntry";
import { HistoryRow, LoadingRows } from "./listRows";
import { LineActionsContext, type LineActions } from "./MessageLine";
import { DayPill, JumpToPresent, PillRows, UnreadPill } from "./ChatPills";
import { dividerOf, unreadLines } from "./scroll/rules";
import { drawnRows } from "./scroll/drawn";
import type { Toaster } from "./toaster";
import { useChatScroll } from "./scroll/useChatScroll";
import type { ProfileTarget } from "../textpage/ProfileCard";
import { ProfileCard } from "../textpage/later";
import { pageEvents } from "../events/pageEvents";

interface MenuState {
  id: number;
  x: number;
  y: number;
  returnTo: HTMLElement | null;
}

interface PickerState {
  id: number;
  anchor: Anchor;
  returnTo: HTMLElement | null;
}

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
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [picker, setPicker] = useState<PickerState | null>(null);
  const [confirm, setConfirm] = useState<number | null>(null);
  const [profile, setProfile] = useState<ProfileTarget | null>(null);
  const viewRef = useRef(view);
  viewRef.current = view;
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

  const lineOf = (id: number) => viewRef.current.chat.find((l) => l.id === id);
  const lineEl = (id: number) => list.current?.querySelector<HTMLElement>(`[data-message-id="${id}"]`) ?? null;

  const copy = useCallback((what: "Text" | "Link", text: string) => {
    navigator.clipboard.writeText(text).then(
      () => toastRef.current("ok", `${what} copied`),
      () => toastRef.current("error", `Couldn't copy the ${what.toLowerCase()}`),
    );
  }, []);

  const actions = useMemo<LineActions>(
    () => ({
      openMenu: (id, x, y, returnTo) => {
        setPicker(null);
        setMenu({ id, x, y, returnTo });
      },
      togglePicker: (id, anchor, returnTo) => {
        setMenu(null);
        setPicker((p) => (p?.id === id ? null : { id, anchor, returnTo }));
      },
      confirmDelete: (id) => setConfirm(id),
      cancelDelete: (id) => {
        setConfirm(null);
        focusQuietly(lineEl(id));
      },
      deleteNow: (id) => {
        setConfirm(null);
        dispatch({ type: "deleteMessage", messageId: id });
        focusQuietly(list.current);
      },
      reply: (id) => {
        dispatch({ type: "replyTo", messageId: id });
        pageEvents.emit("focusComposer");
      },
      edit: (id) => dispatch({ type: "editMessage", messageId: id }),
      react: (line, emoji, fromKeyboard) => {
        const own = (line.reactions ?? []).find((r) => r.emoji === emoji);
        dispatch(reactAction(line, emoji));
        if (fromKeyboard && own?.mine && own.people.length === 1) focusQuietly(lineEl(line.id));
      },
      author: (e, line) => {
        const v = viewRef.current;
        const name = line.from ?? "";
        if (e.shiftKey && v.openText !== null) {
          const person = v.people.find((p) => p.name === name);
          if (person) pageEvents.emit("mention", { id: person.id, name: person.name });
          return;
        }
        const back = e.currentTarget.closest<HTMLElement>("[data-message-id][tabindex]") ?? list.current;
        setProfile({ name, avatar: line.avatar, personId: line.person, anchor: e.currentTarget.getBoundingClientRect(), returnFocus: back });
      },
      contentLoaded,
    }),
    [contentLoaded],
  );

  const runEntry = (entry: MenuEntry, line: ChatView, at: MenuState) => {
    const v = viewRef.current;
    switch (entry) {
      case "react":
        setPicker({ id: line.id, anchor: menuAnchor(at.x, at.y), returnTo: at.returnTo });
        return;
      case "reply":
        return actions.reply(line.id);
      case "edit":
        return actions.edit(line.id);
      case "copyText":
        return copy("Text", toDisplay(line.text, v.people).text);
      case "copyLink":
        return copy("Link", copyLinkOf(line.text) ?? "");
      case "pin":
      case "unpin":
        return dispatch({ type: "pinMessage", messageId: line.id, pinned: entry === "pin" });
      case "markUnread":
        if (v.openText !== null) dispatch({ type: "markUnread", channelId: v.openText, messageId: line.id });
        return;
      case "delete":
        return setConfirm(line.id);
    }
  };

  const flagsOf = (line: ChatView, group: MessageGroup) => lineFlags(line, on, canMark, group.mine);

  // The list's keys: moving between lines, a focused line's single keys, Escape and End.
  const keys = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.metaKey || e.ctrlKey || e.altKey || menu || picker || confirm !== null) return;
    const target = e.target as HTMLElement;
    const el = list.current!;
    const lineNode = target.closest<HTMLElement>("[data-message-id]");
    const onLine = lineNode !== null && lineNode === target;
    const inControl = lineNode !== null && !onLine;
    if (inControl && (e.key === "Enter" || e.key === " ")) return;
    const lines = [...el.querySelectorAll<HTMLElement>("[data-message-id][tabindex]")];
    const stop = () => {
      e.preventDefault();
      e.stopPropagation();
    };
    if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      if (inControl) return;
      stop();
      const at = onLine ? lines.indexOf(lineNode) : -1;
      const next = at < 0 ? (e.key === "ArrowUp" ? lines.length - 1 : 0) : Math.max(0, Math.min(lines.length - 1, at + (e.key === "ArrowUp" ? -1 : 1)));
      const go = lines[next];
      if (go) {
        focusQuietly(go);
        go.scrollIntoView?.({ block: "nearest" });
      }
      return;
    }
    if (e.key === "Escape") {
      stop();
      if (inControl) focusQuietly(lineNode);
      else if (onLine) focusQuietly(el);
      else {
        if (page) scroll.acknowledge();
        jumpToPresent();
      }
      return;
    }
    if (e.key === "End" && !inControl) {
      stop();
      focusQuietly(el);
      jumpToPresent();
      return;
    }
    if (!onLine) return;
    const id = Number(lineNode.dataset.messageId);
    const line = lineOf(id);
    if (!line) return;
    const own = lineNode.dataset.editable !== undefined;
    const markable = lineNode.dataset.markable !== undefined;
    if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
      stop();
      const r = lineNode.getBoundingClientRect();
      actions.openMenu(id, Math.max(8, r.right - 228), r.top + 8, lineNode);
      return;
    }
    const action = messageKeyAction(e.key, own, markable, false);
    if (!action) return;
    stop();
    const v = viewRef.current;
    switch (action) {
      case "reply":
        return actions.reply(id);
      case "edit":
        return actions.edit(id);
      case "react":
        return setPicker({ id, anchor: keyAnchor(lineNode.getBoundingClientRect()), returnTo: lineNode });
      case "unread":
        if (v.openText !== null) dispatch({ type: "markUnread", channelId: v.openText, messageId: id });
        return;
      case "delete":
        return setConfirm(id);
    }
  };

  const menuLine = menu ? lineOf(menu.id) : undefined;
  const menuGroup = menuLine ? groups.find((g) => g.lines.includes(menuLine)) : undefined;
  const pickerLine = picker ? lineOf(picker.id) : undefined;

  const intro = () => {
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
  };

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
            {everyLine && intro()}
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
      <AnimatePresence>
        {menu && menuLine && menuGroup && (
          <ContextMenu key={`menu-${menu.id}`} x={menu.x} y={menu.y} label="Message actions" returnFocus={menu.returnTo} onClose={() => setMenu(null)}>
            {menuEntries(menuLine, flagsOf(menuLine, menuGroup)).map((entry) => (
              <LineMenuEntry key={entry} entry={entry} onSelect={() => runEntry(entry, menuLine, menu)} />
            ))}
          </ContextMenu>
        )}
      </AnimatePresence>
      <AnimatePresence>
        {profile && (
          <ProfileCard
            key="profile"
            target={profile}
            onClose={(back) => {
              setProfile(null);
              if (back) focusQuietly(profile.returnFocus?.isConnected ? profile.returnFocus : list.current);
            }}
          />
        )}
      </AnimatePresence>
      <AnimatePresence>
        {picker && pickerLine && (
          <EmojiPicker
            key={`picker-${picker.id}`}
            anchor={picker.anchor}
            label="Add reaction"
            reacted={(pickerLine.reactions ?? []).filter((r) => r.mine).map((r) => r.emoji)}
            onPick={(emoji) => {
              dispatch(reactAction(pickerLine, emoji));
              setPicker(null);
              focusQuietly(picker.returnTo?.isConnected ? picker.returnTo : lineEl(picker.id));
            }}
            onClose={(back) => {
              setPicker(null);
              if (back) focusQuietly(picker.returnTo?.isConnected ? picker.returnTo : lineEl(picker.id));
            }}
          />
        )}
      </AnimatePresence>
    </LineActionsContext.Provider>
  );
}

