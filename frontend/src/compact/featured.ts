// Who the compact window shows: the first other speaker, else the first speaker, else the last one
// remembered while still in the call, else the first other person, else the first person.
import type { UserView } from "../store/view";

/** The featured person and the id to remember next (unchanged while nobody speaks). */
export function featuredPerson(
  people: readonly UserView[],
  speaking: (u: UserView) => boolean,
  remembered: number | null,
): { person: UserView | null; remember: number | null } {
  const speakers = people.filter(speaking);
  const speaker = speakers.find((u) => !u.isMe) ?? speakers[0];
  if (speaker) return { person: speaker, remember: speaker.id };
  const kept = remembered !== null ? people.find((u) => u.id === remembered) : undefined;
  return { person: kept ?? people.find((u) => !u.isMe) ?? people[0] ?? null, remember: remembered };
}
