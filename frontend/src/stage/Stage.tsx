// The call stage: the people of the user's voice channel.
import { initials } from "../store/display";
import { useView } from "../store/store";

export function Stage() {
  const v = useView();
  const channel = v.channels.find((c) => c.id === v.channel);
  const people = v.users.filter((u) => v.channel !== null && u.channelId === v.channel);
  return (
    <section aria-label="Call" className="flex min-h-0 flex-1 flex-col gap-4 p-6" data-testid="stage">
      <h2 className="text-lg font-semibold">{channel ? channel.name : "Not in a voice channel"}</h2>
      <ul className="grid grid-cols-[repeat(auto-fill,minmax(220px,1fr))] content-center gap-3 pb-20">
        {people.map((u) => (
          <li
            key={u.id}
            data-person={u.name}
            data-speaking={u.speaking || undefined}
            className="flex aspect-video flex-col items-center justify-center gap-2 rounded-lg border border-line bg-raised data-speaking:ring-2 data-speaking:ring-live"
          >
            <span data-avatar className="flex size-16 items-center justify-center rounded-full bg-avatar-2 text-lg font-semibold text-avatar-fg">
              {initials(u.name)}
            </span>
            <span className="font-medium">{u.name}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}
