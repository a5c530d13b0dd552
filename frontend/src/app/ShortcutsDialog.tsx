// The keyboard shortcuts dialog: the two tables of shortcuts.
import { X } from "lucide-react";
import { Dialog, IconButton, Kbd, Panel, SectionLabel } from "../kit";
import { anywhereTable, messageTable, type KeyRow } from "../keys/shortcuts";
import { isMac, modKey } from "../store/platform";

function Rows({ title, rows }: { title: string; rows: KeyRow[] }) {
  return (
    <section className="flex flex-col gap-2">
      <SectionLabel>{title}</SectionLabel>
      <Panel className="divide-y divide-line">
        {rows.map((r) => (
          <div key={r.keys + r.description} className="flex items-center justify-between gap-4 px-3 py-2">
            <span className="text-sm">{r.description}</span>
            <Kbd>{r.keys}</Kbd>
          </div>
        ))}
      </Panel>
    </section>
  );
}

export function ShortcutsDialog({ onClose, returnFocus }: { onClose: () => void; returnFocus: HTMLElement | null }) {
  return (
    <Dialog label="Keyboard shortcuts" level={56} onClose={onClose} returnFocus={returnFocus} className="flex w-full max-w-[560px] flex-col">
      <header className="flex items-center justify-between border-b border-line px-5 py-3">
        <h2 className="text-md font-semibold">Keyboard shortcuts</h2>
        <IconButton label="Close keyboard shortcuts" onClick={onClose}>
          <X size={16} aria-hidden />
        </IconButton>
      </header>
      <div role="group" aria-label="Shortcut list" tabIndex={0} className="scroll-thin flex flex-col gap-5 overflow-y-auto p-5 outline-none">
        <Rows title="Anywhere" rows={anywhereTable(modKey)} />
        <Rows title="On a message (the list has the keyboard)" rows={messageTable(isMac)} />
      </div>
    </Dialog>
  );
}
