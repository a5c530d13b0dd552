// The rows of one chat window: dividers, notices and the groups of one author's lines, each group
// drawn again only when what it shows changes; groups that arrive after the first drawing rise in.
import { createContext, memo, useContext, useLayoutEffect, useRef, useState } from "react";
import { transport } from "../bridge";
import type { ChatRow, MessageGroup } from "../chatmodel/grouping";
import type { View } from "../store/view";
import { lineFlags } from "./lines";
import { DayRow, NewRow, SystemRow } from "./listRows";
import { MessageLine } from "./MessageLine";

const NO_DOWNLOADS: View["downloads"] = [];

export interface RowsProps {
  rows: ChatRow[];
  variant: "page" | "panel";
  on: boolean;
  canMark: boolean;
  people: View["people"];
  me: number | null;
  downloads: View["downloads"];
  previewMaxBytes: number;
  textChannel: boolean;
  editingId: number | null;
  menuId: number | null;
  pickerId: number | null;
  confirmId: number | null;
  firstUnread: number | null;
  /** The first drawn line's id (drawn.ts): groups drawn because it moved up are no arrivals. */
  drawFrom: number | null;
}

/**
 * Whether the window's first rows are drawn: a group that mounts after that is new (an arrival, or
 * history put in front) and rises in; the rows a window opens with appear at once, and so do earlier
 * lines of the window drawn as the reader comes to them (`quiet`).
 */
const DrawnContext = createContext<{ drawn: boolean; quiet: boolean }>({ drawn: false, quiet: false });

/** The rows of one window (keyed by its epoch, so a new window starts over without animations). */
export const Rows = memo(function Rows(r: RowsProps) {
  const { rows, firstUnread, drawFrom, ...shared } = r;
  const [drawn] = useState(() => ({ drawn: false, quiet: false }));
  const lastFrom = useRef(drawFrom);
  drawn.quiet = drawFrom !== lastFrom.current;
  useLayoutEffect(() => {
    drawn.drawn = true;
    lastFrom.current = drawFrom;
  });
  return (
    <DrawnContext.Provider value={drawn}>
      {rows.map((row) => {
        if (row.kind === "day") return <DayRow key={`day-${row.tsMs}`} tsMs={row.tsMs} />;
        if (row.kind === "new") return <NewRow key="new" />;
        const g = row.group;
        const head = g.lines[0];
        // A group drawn from one of its later lines keeps its key, so letting its earliest lines go
        // leaves the rest of its lines in place.
        const key = `g-${row.head ?? (head.id === 0 ? `n${row.index}` : head.id)}`;
        if (g.from === null) return <SystemRow key={key} line={head} />;
        return <GroupRow key={key} group={g} lowered={firstUnread !== null && head.id === firstUnread} {...shared} />;
      })}
    </DrawnContext.Provider>
  );
});

interface GroupRowProps extends Omit<RowsProps, "rows" | "firstUnread" | "drawFrom"> {
  group: MessageGroup;
  /** The group starts at the first unread line. */
  lowered: boolean;
}

/** The people of a View by id, built once for each people list rather than searched for each line. */
const byId = new WeakMap<View["people"], Map<number, View["people"][number]>>();
function personOf(people: View["people"], id: number) {
  let map = byId.get(people);
  if (!map) {
    map = new Map();
    for (const p of people) if (!map.has(p.id)) map.set(p.id, p);
    byId.set(people, map);
  }
  return map.get(id);
}

const holds = (g: MessageGroup, id: number | null) => id !== null && g.lines.some((l) => l.id === id);

/**
 * Equal when the group shows the same lines and nothing else it draws changed; a menu, picker,
 * confirmation or edit elsewhere in the list leaves it alone.
 */
function sameGroupRow(a: GroupRowProps, b: GroupRowProps): boolean {
  const ga = a.group;
  const gb = b.group;
  if (ga.lines.length !== gb.lines.length || ga.mine !== gb.mine || ga.from !== gb.from) return false;
  for (let k = 0; k < ga.lines.length; k++) if (ga.lines[k] !== gb.lines[k]) return false;
  for (const id of ["editingId", "menuId", "pickerId", "confirmId"] as const) {
    if (a[id] !== b[id] && (holds(ga, a[id]) || holds(gb, b[id]))) return false;
  }
  const files = ga.lines.some((l) => l.files.length > 0);
  return (
    a.lowered === b.lowered &&
    a.variant === b.variant &&
    a.on === b.on &&
    a.canMark === b.canMark &&
    a.people === b.people &&
    a.me === b.me &&
    (!files || a.downloads === b.downloads) &&
    a.previewMaxBytes === b.previewMaxBytes &&
    a.textChannel === b.textChannel
  );
}

/** One author's group of lines, drawn again only when what it shows changes. */
const GroupRow = memo(function GroupRow({ group: g, lowered, ...r }: GroupRowProps) {
  const drawn = useContext(DrawnContext);
  // Decided once, at mount: the animation is a style sheet one, so it runs on insertion only.
  const [enter] = useState(() => drawn.drawn && !drawn.quiet);
  return (
    <div data-group className={enter ? "chat-enter" : undefined}>
      {g.lines.map((line, k) => {
        const person = line.person !== undefined ? personOf(r.people, line.person) : undefined;
        const flags = lineFlags(line, r.on, r.canMark, g.mine);
        return (
          <MessageLine
            key={line.id === 0 ? `z${k}` : line.id}
            line={line}
            first={k === 0}
            actions={flags.actions}
            markable={flags.markable}
            editable={flags.editable}
            variant={r.variant}
            people={r.people}
            me={r.me}
            downloads={line.files.length ? r.downloads : NO_DOWNLOADS}
            previewMaxBytes={r.previewMaxBytes}
            textChannel={r.textChannel}
            editing={r.editingId === line.id}
            menuOpen={r.menuId === line.id}
            pickerOpen={r.pickerId === line.id}
            confirming={r.confirmId === line.id}
            lowered={lowered && k === 0}
            photo={person?.avatarPhoto && line.person !== undefined ? transport.photoUrl(line.person, person.avatarPhoto) : null}
          />
        );
      })}
    </div>
  );
}, sameGroupRow);
