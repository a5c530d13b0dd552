// The person the compact window keeps in view: whoever speaks (others before the user), else the
// last one who spoke while still in the call, else the first other person, else the user.
import { silenceOf } from "../store/display";
import type { U32, UserView, View } from "../store/view";

/** Picks the featured person of `people`; `remembered` is the last speaker's id (updated in place). */
export function featuredPerson(people: UserView[], v: Pick<View, "muted" | "deafened">, remembered: { id: U32 | null }): UserView | null {
  const speakers = people.filter((u) => u.speaking && !silenceOf(u, v).silenced);
  const speaker = speakers.find((u) => !u.isMe) ?? speakers[0];
  if (speaker) {
    remembered.id = speaker.id;
    return speaker;
  }
  return people.find((u) => u.id === remembered.id) ?? people.find((u) => !u.isMe) ?? people[0] ?? null;
}
