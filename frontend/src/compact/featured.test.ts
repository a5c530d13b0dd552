import { describe, expect, test } from "vitest";
import type { UserView } from "../store/view";
import { featuredPerson } from "./featured";

const u = (id: number, over: Partial<UserView> = {}) => ({ id, name: `u${id}`, isMe: id === 1, speaking: false, muted: false, deafened: false, localMuted: false, ...over }) as UserView;
const flags = { muted: false, deafened: false };

describe("featured person", () => {
  test("another speaker comes before the user; the last speaker stays while the room is quiet", () => {
    const mem = { id: null as number | null };
    expect(featuredPerson([u(1, { speaking: true }), u(2), u(3)], flags, mem)?.id).toBe(1);
    expect(featuredPerson([u(1, { speaking: true }), u(2), u(3, { speaking: true })], flags, mem)?.id).toBe(3);
    expect(featuredPerson([u(1), u(2), u(3)], flags, mem)?.id).toBe(3);
  });

  test("the last speaker left: the first other person; a silenced speaker does not count", () => {
    const mem = { id: 3 as number | null };
    expect(featuredPerson([u(1), u(2), u(4, { speaking: true, muted: true })], flags, mem)?.id).toBe(2);
    expect(featuredPerson([u(1, { speaking: true })], { muted: true, deafened: false }, mem)?.id).toBe(1);
    expect(featuredPerson([], flags, mem)).toBeNull();
  });
});
