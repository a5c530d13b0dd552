// The "Profile & server" section: the photo, the avatar style, the display name, a summary of the
// connection, the update row and Disconnect.
import { useState, type FormEvent } from "react";
import { User } from "lucide-react";
import { Button, Panel, TextField, cx } from "../kit";
import { Avatar } from "../people/Avatar";
import { statsLine } from "../store/display";
import type { Action, View } from "../store/view";
import { UpdateRow } from "../updates/UpdateRow";
import { canSaveName, nameError } from "./nameForm";
import { PhotoBlock } from "./PhotoBlock";

const AVATARS = ["Initials", "Chrome", "Stardust", "Bronze", "Marble"];

const CONNECTION: Record<View["conn"]["kind"], string> = { idle: "Offline", connecting: "Connecting…", connected: "Connected", reconnecting: "Reconnecting…" };

export interface ProfileSectionProps {
  view: View;
  dispatch(action: Action): void;
  onRename?: (name: string) => void;
}

function NameForm({ view, onRename }: ProfileSectionProps) {
  // The field starts with the name and is reset whenever the name changes.
  const [field, setField] = useState({ text: view.name, base: view.name });
  const text = field.base === view.name ? field.text : view.name;
  const connected = view.conn.kind === "connected";
  const can = canSaveName(text, view.name, onRename !== undefined, connected);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (can) onRename?.(text.trim());
  };
  return (
    <form onSubmit={submit} className="flex items-start gap-2">
      <div className="flex-1">
        <TextField label="Display name" hint="Saving reconnects for a moment" icon={<User size={16} aria-hidden />} placeholder="Your name" value={text} error={nameError(text)} onChange={(t) => setField({ text: t, base: view.name })} />
      </div>
      <button type="submit" disabled={!can} className="mt-[26px] inline-flex h-10 items-center rounded-md bg-accent px-4 text-base font-medium text-on-accent transition-opacity hover:opacity-85 disabled:pointer-events-none disabled:opacity-35">
        Save
      </button>
    </form>
  );
}

function Summary({ view }: { view: View }) {
  const [reveal, setReveal] = useState(false);
  const rows: [string, React.ReactNode][] = [
    ["Name", view.name || "—"],
    ["Server", view.server],
    [
      "Token",
      <button key="token" type="button" className="underline decoration-dotted underline-offset-2" onClick={() => setReveal((r) => !r)} data-testid="token">
        {reveal ? view.token || "(none)" : "••••••••"}
      </button>,
    ],
    ["Connection", CONNECTION[view.conn.kind]],
  ];
  if (view.stats) rows.push(["Audio", statsLine(view.stats)]);
  return (
    <Panel className="divide-y divide-line" data-testid="profile-summary">
      {rows.map(([label, value]) => (
        <div key={label} className="flex items-center justify-between gap-4 px-3 py-2 text-sm">
          <span className="text-muted">{label}</span>
          <span className="min-w-0 truncate text-right">{value}</span>
        </div>
      ))}
    </Panel>
  );
}

export function ProfileSection(props: ProfileSectionProps) {
  const { view, dispatch } = props;
  const shownName = view.name || "?";
  return (
    <div className="flex flex-col gap-6">
      {view.photos && <PhotoBlock view={view} dispatch={dispatch} />}
      <section className="flex flex-col gap-2">
        <h3 className="text-sm font-semibold">Avatar</h3>
        <div role="radiogroup" aria-label="Avatar" className="flex flex-wrap gap-3">
          {AVATARS.map((label, i) => {
            const on = view.avatar === i;
            return (
              <button
                key={label}
                type="button"
                role="radio"
                aria-checked={on}
                data-avatar={i}
                onClick={() => dispatch({ type: "setAvatar", avatar: i })}
                className="flex flex-col items-center gap-1.5"
              >
                <span className={cx("rounded-[30%] p-0.5", on ? "ring-2 ring-accent" : "ring-1 ring-transparent")}>
                  <Avatar name={shownName} avatar={i} size={84} />
                </span>
                <span className={cx("text-xs", on ? "font-bold text-fg" : "text-muted")}>{label}</span>
              </button>
            );
          })}
        </div>
      </section>
      <NameForm {...props} />
      <Summary view={view} />
      <Panel className="p-3">
        <UpdateRow />
      </Panel>
      <div className="flex items-center justify-between gap-4">
        <p className="text-xs text-muted">To change the server or token, disconnect and edit them on the sign-in screen.</p>
        {view.conn.kind !== "idle" && (
          <Button variant="danger" size="sm" onClick={() => dispatch({ type: "disconnect" })}>
            Disconnect
          </Button>
        )}
      </div>
    </div>
  );
}
