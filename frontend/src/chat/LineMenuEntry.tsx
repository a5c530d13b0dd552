// One entry of a message's menu: its text, icon, key hint and whether it is dangerous.
import type { ReactNode } from "react";
import { Copy, Link2, MailOpen, Pencil, Pin, PinOff, Reply, SmilePlus, Trash2 } from "lucide-react";
import { MenuItem, MenuSeparator } from "../kit";
import type { MenuEntry } from "./lines";

const ENTRY: Record<MenuEntry, { text: string; icon: ReactNode; hint?: string; danger?: boolean }> = {
  react: { text: "Add reaction", icon: <SmilePlus size={15} />, hint: "+" },
  reply: { text: "Reply", icon: <Reply size={15} />, hint: "R" },
  edit: { text: "Edit", icon: <Pencil size={15} />, hint: "E" },
  copyText: { text: "Copy text", icon: <Copy size={15} /> },
  copyLink: { text: "Copy link", icon: <Link2 size={15} /> },
  pin: { text: "Pin message", icon: <Pin size={15} /> },
  unpin: { text: "Unpin message", icon: <PinOff size={15} /> },
  markUnread: { text: "Mark unread from here", icon: <MailOpen size={15} />, hint: "U" },
  delete: { text: "Delete message", icon: <Trash2 size={15} />, hint: "Del", danger: true },
};

export function LineMenuEntry({ entry, onSelect }: { entry: MenuEntry; onSelect(): void }) {
  const e = ENTRY[entry];
  return (
    <>
      {entry === "delete" && <MenuSeparator />}
      <MenuItem icon={e.icon} hint={e.hint} danger={e.danger} onSelect={onSelect}>
        {e.text}
      </MenuItem>
    </>
  );
}
