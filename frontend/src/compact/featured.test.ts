import { expect, test } from "vitest";
import { featuredPerson } from "./featured";
import type { UserView } from "../store/view";

const u = (id: number, speaking = false, isMe = false) => ({ id, speaking, isMe }) as UserView;
const talk = (x: UserView) => x.speaking;

test.each([
  ["nobody in the call", [], null, null, null],
  ["only the user speaks while others are present", [u(1, true, true), u(2)], null, 1, 1],
  ["another person speaks too", [u(1, true, true), u(2, true)], 1, 2, 2],
  ["quiet room: the remembered person stays", [u(1, false, true), u(2), u(3)], 3, 3, 3],
  ["the last speaker left: the first other person", [u(1, false, true), u(2), u(4)], 3, 2, 3],
  ["alone", [u(1, false, true)], null, 1, null],
] as const)("%s", (_, people, remembered, featured, remember) => {
  const r = featuredPerson(people, talk, remembered);
  expect(r.person?.id ?? null).toBe(featured);
  expect(r.remember).toBe(remember);
});
