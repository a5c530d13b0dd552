// The message list's keys: moving between lines, a focused line's single keys, Escape and End.
import type { KeyboardEvent } from "react";
import { keyAnchor, type Anchor } from "../emoji/placement";
import { messageKeyAction } from "../keys/shortcuts";
import { focusQuietly } from "../kit/focus";
import { dispatch } from "../store/store";
import type { ChatView } from "../store/view";
import type { LineActions } from "./MessageLine";

/** What the list's keys act on. */
export interface ListKeysContext {
  list: HTMLDivElement;
  /** A text channel's page: Escape on the list there also acknowledges its unread lines. */
  page: boolean;
  /** A menu, picker or confirmation is open, and the keys are its. */
  busy: boolean;
  /** The text channel shown, where lines can be marked unread. */
  openText: number | null;
  lineOf: (id: number) => ChatView | undefined;
  actions: Pick<LineActions, "openMenu" | "reply" | "edit" | "confirmDelete">;
  openPicker: (id: number, anchor: Anchor, returnTo: HTMLElement) => void;
  acknowledge: () => void;
  jumpToPresent: () => void;
}

/**
 * Handles `e` on the list: the arrows move between lines, Escape leaves a line's control for the line
 * and the line for the list (and on the list goes to the present), End goes to the present, and a
 * focused line takes its menu keys and single-key actions. Keys with a modifier, and every key while
 * something floats over the list, are left alone.
 */
export function listKeys(e: KeyboardEvent<HTMLDivElement>, c: ListKeysContext): void {
  if (e.metaKey || e.ctrlKey || e.altKey || c.busy) return;
  const target = e.target as HTMLElement;
  const el = c.list;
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
      if (c.page) c.acknowledge();
      c.jumpToPresent();
    }
    return;
  }
  if (e.key === "End" && !inControl) {
    stop();
    focusQuietly(el);
    c.jumpToPresent();
    return;
  }
  if (!onLine) return;
  const id = Number(lineNode.dataset.messageId);
  const line = c.lineOf(id);
  if (!line) return;
  const own = lineNode.dataset.editable !== undefined;
  const markable = lineNode.dataset.markable !== undefined;
  if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
    stop();
    const r = lineNode.getBoundingClientRect();
    c.actions.openMenu(id, Math.max(8, r.right - 228), r.top + 8, lineNode);
    return;
  }
  const action = messageKeyAction(e.key, own, markable, false);
  if (!action) return;
  stop();
  switch (action) {
    case "reply":
      return c.actions.reply(id);
    case "edit":
      return c.actions.edit(id);
    case "react":
      return c.openPicker(id, keyAnchor(lineNode.getBoundingClientRect()), lineNode);
    case "unread":
      if (c.openText !== null) dispatch({ type: "markUnread", channelId: c.openText, messageId: id });
      return;
    case "delete":
      return c.actions.confirmDelete(id);
  }
}
