// The demo's typing in "genel": with the `typing` parameter the first N other people type there all
// the time; otherwise bursts of one, two or four people typing for 3 to 8 s, most of them ending in a
// message, the next one 8 to 18 s later. A typing entry lasts 6 s after it was last set.
import type { U32 } from "../store/view";
import type { DemoServer } from "./server";
import { BACKGROUND_TEXTS, sayAs } from "./chat";
import { GENEL, personOf } from "./dataset";

export const TYPING_TICK_MS = 1000;
export const TYPING_LASTS_MS = 6000;
const FIRST_BURST_MS = 4000;

interface Burst {
  people: U32[];
  ends: number;
  message: boolean;
}

/** Marks `users` (user ids) as typing in genel now. */
function type(server: DemoServer, users: readonly U32[]): void {
  const until = server.clock.wallNow() + TYPING_LASTS_MS;
  const { state } = server;
  for (const u of users) {
    const person = personOf(u);
    state.typing = [...state.typing.filter((t) => !(t.channel === GENEL && t.person === person)), { person, channel: GENEL, until }];
  }
}

/** Starts the typing simulation for the server's lifetime. */
export function startTyping(server: DemoServer): void {
  const fixed = Number(server.params.get("typing"));
  let burst: Burst | null = null;
  let next = server.elapsed() + FIRST_BURST_MS;
  server.every(TYPING_TICK_MS, () => {
    const v = server.view;
    if (v.conn.kind !== "connected") return;
    const others = v.users.filter((u) => !u.isMe);
    const before = v.typing;
    const random = server.clock.random;
    if (Number.isInteger(fixed) && fixed > 0) {
      type(server, others.slice(0, fixed).map((u) => u.id));
    } else if (burst) {
      if (server.elapsed() < burst.ends) type(server, burst.people);
      else {
        const first = others.find((u) => u.id === burst!.people[0]);
        if (burst.message && first) sayAs(server, GENEL, first.name, BACKGROUND_TEXTS[Math.floor(random() * BACKGROUND_TEXTS.length)]);
        burst = null;
        next = server.elapsed() + 8000 + random() * 10_000;
      }
    } else if (server.elapsed() >= next && others.length > 0) {
      const r = random();
      const count = Math.min(others.length, r < 0.6 ? 1 : r < 0.85 ? 2 : 4);
      const pool = [...others];
      const people: U32[] = [];
      while (people.length < count) people.push(pool.splice(Math.floor(random() * pool.length), 1)[0].id);
      burst = { people, ends: server.elapsed() + 3000 + random() * 5000, message: random() < 0.75 };
      type(server, people);
    }
    // The View is published only when the open channel's list changes.
    const now = server.clock.wallNow();
    const open = v.openText;
    const typing = open === null ? [] : server.state.typing.filter((t) => t.channel === open && t.until > now).map((t) => t.person);
    if (typing.length !== before.length || typing.some((p, k) => p !== before[k])) server.update({});
  });
}
