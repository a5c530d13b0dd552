// The pinned messages of the open channel: loaded on opening (and again while the count exceeds what
// is loaded), with their count line, placeholder, empty and error states, and a card per message
// offering Jump and Unpin.
import { useEffect, useRef } from "react";
import { AnimatePresence, m } from "motion/react";
import { Pin, PinOff, X } from "lucide-react";
import { Alert, Button, IconButton } from "../kit";
import { MessageBody } from "../format/MessageBody";
import { Avatar } from "../people/Avatar";
import { clockTime, dayLabel, fullDateTime } from "../store/display";
import { dispatch, useView } from "../store/store";
import type { ChatView } from "../store/view";
import { transport } from "../bridge";
import { pinsCountLine } from "./pagePeople";
import { SidePanel } from "./SidePanel";

const PLACEHOLDER = ["82%", "64%", "74%"];

function PinCard({ line }: { line: ChatView }) {
  const view = useView();
  const person = line.person !== undefined ? view.people.find((p) => p.id === line.person) : undefined;
  return (
    <m.li
      layout="position"
      initial={{ opacity: 0, y: -6 }}
      animate={{ opacity: 1, y: 0 }}
      exit={{ opacity: 0, height: 0, marginBottom: 0 }}
      className="group/pin relative mb-2 rounded-lg border border-line bg-raised p-3 focus-within:ring-2 focus-within:ring-accent/40"
      data-pin={line.id}
    >
      <div className="flex items-center gap-2">
        <Avatar name={line.from ?? ""} avatar={line.avatar} photo={person?.avatarPhoto && person ? transport.photoUrl(person.id, person.avatarPhoto) : null} size={24} />
        <span className="min-w-0 flex-1 truncate text-sm">
          <span className="font-semibold text-fg">
            {line.from}
            {line.mine ? " (you)" : ""}
          </span>{" "}
          <span className="text-xs text-faint" title={fullDateTime(line.tsMs)}>
            {dayLabel(line.tsMs, Date.now())} {clockTime(line.tsMs)}
          </span>
        </span>
        <span className="flex items-center gap-1 opacity-100 sm:opacity-0 sm:group-hover/pin:opacity-100 sm:group-focus-within/pin:opacity-100">
          <Button size="sm" variant="outline" onClick={() => dispatch({ type: "jumpTo", messageId: line.id })}>
            Jump
          </Button>
          <IconButton label="Unpin message" title="Unpin" onClick={() => dispatch({ type: "pinMessage", messageId: line.id, pinned: false })}>
            <PinOff size={14} />
          </IconButton>
        </span>
      </div>
      {line.reply && (
        <p className="mt-1 truncate text-xs text-muted">{line.reply.deleted ? "Reply to a deleted message" : `Reply to ${line.reply.mine ? "you" : line.reply.name}`}</p>
      )}
      {line.text !== "" && (
        <div className="mt-1 line-clamp-6 text-sm">
          <MessageBody text={line.text} mine={line.mine} people={view.people} me={view.mePerson} />
        </div>
      )}
      {line.files.length > 0 && <p className="mt-1 truncate text-xs text-muted">{line.files.map((f) => f.name).join(", ")}</p>}
    </m.li>
  );
}

export function PinsPanel({ onClose }: { onClose(): void }) {
  const view = useView();
  const pins = view.pins;
  const root = useRef<HTMLElement>(null);

  // Opening loads the pins and takes focus.
  useEffect(() => {
    dispatch({ type: "loadPins" });
    root.current?.focus({ preventScroll: true });
  }, []);
  // More pins than loaded: load again.
  const short = pins !== null && pins.loaded && !pins.loading && pins.error === null && pins.count > pins.messages.length;
  useEffect(() => {
    if (short) dispatch({ type: "loadPins" });
  }, [short, pins?.count]);

  const loadingState = pins === null || (pins.messages.length === 0 && (pins.loading || !pins.loaded) && pins.error === null);
  return (
    <SidePanel ref={root} id="pins-panel" label="Pinned messages" kind="pins" focusable onEscape={onClose}>
      <header className="flex shrink-0 items-center gap-2 border-b border-line px-4 py-3">
        <Pin size={15} aria-hidden className="text-muted" />
        <div className="min-w-0 flex-1">
          <p className="text-md font-semibold text-fg">Pinned messages</p>
          <p className="text-xs text-muted" aria-live="polite" data-pins-count>
            {pinsCountLine(pins)}
          </p>
        </div>
        <IconButton label="Close pinned messages (Esc)" onClick={onClose}>
          <X size={16} />
        </IconButton>
      </header>
      <div className="scroll-thin min-h-0 flex-1 overflow-y-auto p-3">
        {pins?.error && (
          <Alert tone="danger" title="Couldn't load the pinned messages" className="mb-2">
            {pins.error}
          </Alert>
        )}
        {loadingState ? (
          <div role="status" aria-label="Loading pinned messages" className="flex flex-col gap-2">
            {PLACEHOLDER.map((w, k) => (
              <div key={w} className="flex flex-col gap-2 rounded-lg border border-line p-3">
                <span className="h-2.5 w-1/3 animate-pulse rounded-sm bg-hover" style={{ animationDelay: `${k * 90}ms` }} />
                <span className="h-2.5 animate-pulse rounded-sm bg-hover" style={{ width: w, animationDelay: `${k * 90}ms` }} />
              </div>
            ))}
          </div>
        ) : pins.messages.length === 0 && pins.error === null ? (
          <div className="flex flex-col items-center gap-1.5 px-4 py-10 text-center" data-no-pins>
            <Pin size={28} aria-hidden className="text-faint" />
            <p className="text-sm font-semibold text-fg">No pinned messages yet</p>
            <p className="text-xs text-muted">Pin a message from its ⋯ menu to keep it here for everyone.</p>
          </div>
        ) : (
          <ul className="flex flex-col">
            <AnimatePresence initial={false}>
              {pins.messages.map((m) => (
                <PinCard key={m.id} line={m} />
              ))}
            </AnimatePresence>
          </ul>
        )}
      </div>
    </SidePanel>
  );
}
