// The texts of reaction chips and the action a reaction gesture sends.
import type { ChatView, PersonView, ReactionView, U32 } from "../store/view";

/** "{names} reacted with {emoji}": "You" first, others in order, "someone" for an unknown id. */
export function reactionText(r: ReactionView, people: readonly PersonView[], me: U32 | null): string {
  const mine = me !== null && r.people.includes(me);
  const others = r.people.filter((p) => p !== me || me === null).map((id) => people.find((p) => p.id === id)?.name ?? "someone");
  const names = mine ? ["You", ...others] : others;
  let list: string;
  if (names.length <= 1) list = names[0] ?? "";
  else if (names.length <= 3) list = `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
  else list = `${names.slice(0, 2).join(", ")} and ${names.length - 2} others`;
  return `${list} reacted with ${r.emoji}`;
}

/** A chip's tooltip: the reaction text, and what a click does when it is enabled. */
export function chipTitle(r: ReactionView, text: string, enabled: boolean): string {
  if (!enabled) return text;
  return text + (r.mine ? " · click to take yours back" : " · click to add yours");
}

/** The `react` action that toggles `emoji` on a line: off only when the user's reaction is there. */
export function reactAction(line: Pick<ChatView, "id" | "reactions">, emoji: string) {
  const on = !(line.reactions ?? []).some((r) => r.emoji === emoji && r.mine);
  return { type: "react" as const, messageId: line.id, emoji, on };
}
