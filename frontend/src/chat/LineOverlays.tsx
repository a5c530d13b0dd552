// What floats over the message list's lines: the message menu, the reaction picker and the author's
// profile card, and which line's delete confirmation is shown; with the line actions that open them
// and the menu entries they run.
import { useCallback, useMemo, useRef, useState, type RefObject } from "react";
import { AnimatePresence } from "motion/react";
import type { MessageGroup } from "../chatmodel/grouping";
import { toDisplay } from "../chatmodel/mentions";
import { EmojiPicker } from "../emoji/later";
import { menuAnchor, type Anchor } from "../emoji/placement";
import { reactAction } from "../emoji/reactions";
import { copyLinkOf } from "../format/links";
import { ContextMenu } from "../kit";
import { focusQuietly } from "../kit/focus";
import { dispatch } from "../store/store";
import type { ChatView, View } from "../store/view";
import type { ProfileTarget } from "../textpage/ProfileCard";
import { ProfileCard } from "../textpage/later";
import { pageEvents } from "../events/pageEvents";
import { lineFlags, menuEntries, type MenuEntry } from "./lines";
import { LineMenuEntry } from "./LineMenuEntry";
import type { LineActions } from "./MessageLine";
import type { Toaster } from "./toaster";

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

/** The list's floating parts and what opens and closes them. */
export interface Overlays {
  menu: MenuState | null;
  picker: PickerState | null;
  /** The line whose delete confirmation shows, or null. */
  confirm: number | null;
  profile: ProfileTarget | null;
  /** What a line's own controls do. */
  actions: LineActions;
  /** Opens the reaction picker for line `id` at `anchor`, focus going back to `returnTo`. */
  openPicker(id: number, anchor: Anchor, returnTo: HTMLElement | null): void;
  lineOf(id: number): ChatView | undefined;
  lineEl(id: number): HTMLElement | null;
  runEntry(entry: MenuEntry, line: ChatView, at: MenuState): void;
  closeMenu(): void;
  closePicker(): void;
  closeProfile(): void;
}

/**
 * The floating parts of the list in `list`, showing the lines of `view` (read at each action, so the
 * actions stay the same from one render to the next): toasts through `toast`, a file's content loaded
 * through `contentLoaded`.
 */
export function useOverlays(
  list: RefObject<HTMLDivElement | null>,
  view: View,
  toast: Toaster,
  contentLoaded: LineActions["contentLoaded"],
): Overlays {
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [picker, setPicker] = useState<PickerState | null>(null);
  const [confirm, setConfirm] = useState<number | null>(null);
  const [profile, setProfile] = useState<ProfileTarget | null>(null);
  const viewRef = useRef(view);
  viewRef.current = view;
  const toastRef = useRef(toast);
  toastRef.current = toast;

  const lineOf = (id: number) => viewRef.current.chat.find((l) => l.id === id);
  const lineEl = useCallback((id: number) => list.current?.querySelector<HTMLElement>(`[data-message-id="${id}"]`) ?? null, [list]);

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
    [contentLoaded, lineEl, list],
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

  return {
    menu,
    picker,
    confirm,
    profile,
    actions,
    openPicker: (id, anchor, returnTo) => setPicker({ id, anchor, returnTo }),
    lineOf,
    lineEl,
    runEntry,
    closeMenu: () => setMenu(null),
    closePicker: () => setPicker(null),
    closeProfile: () => setProfile(null),
  };
}

export interface LineOverlaysProps {
  overlays: Overlays;
  list: RefObject<HTMLDivElement | null>;
  groups: MessageGroup[];
  /** Whether lines take actions now, and whether they can be marked unread. */
  on: boolean;
  canMark: boolean;
}

/** The menu, the profile card and the reaction picker of `overlays`, each while it is open. */
export function LineOverlays({ overlays: o, list, groups, on, canMark }: LineOverlaysProps) {
  const { menu, picker, profile } = o;
  const menuLine = menu ? o.lineOf(menu.id) : undefined;
  const menuGroup = menuLine ? groups.find((g) => g.lines.includes(menuLine)) : undefined;
  const pickerLine = picker ? o.lineOf(picker.id) : undefined;
  return (
    <>
      <AnimatePresence>
        {menu && menuLine && menuGroup && (
          <ContextMenu key={`menu-${menu.id}`} x={menu.x} y={menu.y} label="Message actions" returnFocus={menu.returnTo} onClose={o.closeMenu}>
            {menuEntries(menuLine, lineFlags(menuLine, on, canMark, menuGroup.mine)).map((entry) => (
              <LineMenuEntry key={entry} entry={entry} onSelect={() => o.runEntry(entry, menuLine, menu)} />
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
              o.closeProfile();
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
              o.closePicker();
              focusQuietly(picker.returnTo?.isConnected ? picker.returnTo : o.lineEl(picker.id));
            }}
            onClose={(back) => {
              o.closePicker();
              if (back) focusQuietly(picker.returnTo?.isConnected ? picker.returnTo : o.lineEl(picker.id));
            }}
          />
        )}
      </AnimatePresence>
    </>
  );
}
