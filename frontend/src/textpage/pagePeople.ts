// The people of the text channel page: the View's people, or the users standing in for them (all
// online, with the user id as their id) on a server that stores no persons; and the user of a person.
import type { PersonView, UserView, View } from "../store/view";

/** The people the page lists and names. */
export function pagePeople(view: Pick<View, "people" | "users">): PersonView[] {
  if (view.people.length > 0) return view.people;
  return view.users.map((u) => ({ id: u.id, name: u.name, avatar: u.avatar, online: true, ...(u.avatarPhoto ? { avatarPhoto: u.avatarPhoto } : {}) }));
}

/** The user belonging to `person`: the user with its person id, or without people the same id. */
export function userOfPerson(view: Pick<View, "people" | "users">, person: PersonView): UserView | undefined {
  if (view.people.length === 0) return view.users.find((u) => u.id === person.id);
  return view.users.find((u) => u.personId === person.id);
}

/** "Members, 3 online" and its tooltip. */
export function membersButtonText(online: readonly PersonView[], open: boolean): { name: string; title: string } {
  return {
    name: `Members, ${online.length} online`,
    title: `${open ? "Hide" : "Show"} members · ${online.map((p) => p.name).join(", ")} online`,
  };
}

/** The pins header line. */
export function pinsCountLine(pins: { messages: unknown[]; count: number; loaded: boolean; loading: boolean; more: boolean; error: string | null } | null): string {
  if (!pins || (pins.messages.length === 0 && (pins.loading || !pins.loaded) && pins.error === null)) return "Loading…";
  if (pins.count === 1) return "1 message";
  return `${pins.count}${pins.more ? "+" : ""} messages`;
}
