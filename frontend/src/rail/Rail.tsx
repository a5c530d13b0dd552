// The channel rail: the server's name, the voice channels with the people in them, the text
// channels, the update button and the user's own panel.
import { Hash, LogOut, Volume2 } from "lucide-react";
import { Badge, IconButton, SectionLabel, cx } from "../kit";
import { dispatch, useView } from "../store/store";
import { UpdateButton } from "../updates/UpdateButton";

export function Rail() {
  const v = useView();
  const voice = v.channels.filter((c) => c.kind === "voice");
  const text = v.channels.filter((c) => c.kind === "text");
  const name = (id: number) => v.users.find((u) => u.id === id)?.name ?? "";
  return (
    <nav aria-label="Channels" className="flex h-full w-rail shrink-0 flex-col border-r border-line bg-bg" data-testid="rail">
      <header className="flex h-header shrink-0 items-center border-b border-line px-4" style={{ paddingTop: "var(--titlebar-h)" }}>
        <h2 className="truncate text-md font-semibold" data-testid="server-name">
          {v.serverName || v.server}
        </h2>
      </header>
      <div className="scroll-thin flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto p-3">
        <section className="flex flex-col gap-0.5">
          <SectionLabel className="px-2 pb-1">Voice</SectionLabel>
          {voice.map((c) => (
            <div key={c.id}>
              <button
                type="button"
                onClick={() => dispatch({ type: "join", channelId: c.id })}
                aria-current={v.channel === c.id ? "true" : undefined}
                className={cx("flex h-8 w-full items-center gap-2 rounded-md px-2 text-left hover:bg-hover", v.channel === c.id && "bg-active font-medium")}
                data-channel={c.name}
              >
                <Volume2 size={15} className="text-muted" aria-hidden />
                <span className="truncate">{c.name}</span>
              </button>
              {c.members.length > 0 && (
                <ul className="ml-7 flex flex-col py-0.5 text-sm text-muted" data-members={c.name}>
                  {c.members.map((id) => (
                    <li key={id} className="truncate py-0.5">
                      {name(id)}
                    </li>
                  ))}
                </ul>
              )}
            </div>
          ))}
        </section>
        <section className="flex flex-col gap-0.5">
          <SectionLabel className="px-2 pb-1">Text</SectionLabel>
          {text.map((c) => (
            <button
              key={c.id}
              type="button"
              onClick={() => dispatch({ type: "openText", channelId: c.id })}
              className={cx("flex h-8 w-full items-center gap-2 rounded-md px-2 text-left hover:bg-hover", v.openText === c.id && "bg-active font-medium")}
            >
              <Hash size={15} className="text-muted" aria-hidden />
              <span className="flex-1 truncate">{c.name}</span>
              {c.mentions > 0 && <Badge tone="danger">{c.mentions}</Badge>}
            </button>
          ))}
        </section>
      </div>
      <UpdateButton style={{ margin: "0 12px 12px" }} />
      <footer className="flex h-14 shrink-0 items-center gap-2 border-t border-line px-3">
        <span className="min-w-0 flex-1 truncate font-medium">{v.name}</span>
        <IconButton label="Disconnect" onClick={() => dispatch({ type: "disconnect" })}>
          <LogOut size={16} aria-hidden />
        </IconButton>
      </footer>
    </nav>
  );
}
