// The Keybinds section: the push-to-talk key recorder, the application's shortcuts, and whether M
// alone mutes.
import { Keyboard } from "lucide-react";
import { Button, Checkbox, Kbd, Panel } from "../kit";
import { anywhereTable, shortcutLabels, useBareM } from "../keys/shortcuts";
import { modKey } from "../store/platform";
import type { SectionProps } from "./AudioSection";
import { PttKeyRecorder } from "./PttKeyRecorder";
import { Heading, Note } from "./parts";

export function KeysSection({ view, isMac, dispatch, onOpenShortcuts }: SectionProps & { onOpenShortcuts(): void }) {
  const [bareM, setBareM] = useBareM();
  return (
    <div className="flex flex-col gap-6">
      <PttKeyRecorder view={view} isMac={isMac} dispatch={dispatch} />
      <section className="flex flex-col gap-2">
        <Heading>Shortcuts</Heading>
        <Panel className="divide-y divide-line">
          {anywhereTable(modKey).map((r) => (
            <div key={r.keys} className="flex items-center justify-between gap-4 px-3 py-2">
              <span className="text-sm">{r.description}</span>
              <Kbd>{r.keys}</Kbd>
            </div>
          ))}
        </Panel>
        <div className="flex flex-wrap items-center gap-3">
          <Button size="sm" variant="outline" icon={<Keyboard size={14} aria-hidden />} onClick={onOpenShortcuts}>
            Keyboard shortcuts
          </Button>
          <Note>
            With the keys on a message too; <Kbd>?</Kbd> opens it anywhere outside a text field.
          </Note>
        </div>
      </section>
      <div className="flex flex-col gap-1">
        <Checkbox label="M alone mutes too" checked={bareM} onChange={setBareM} />
        <Note>Outside text fields and chats. Off, so a stray key never mutes you; {shortcutLabels(modKey).mute} always works.</Note>
      </div>
    </div>
  );
}
