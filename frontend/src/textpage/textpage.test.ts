import { describe, expect, test } from "vitest";
import type { PersonView, UserView } from "../store/view";
import { membersButtonText, pagePeople, pinsCountLine, userOfPerson } from "./pagePeople";
import { placeCard, profileOf } from "./ProfileCard";

const user = (id: number, name: string, more: Partial<UserView> = {}) => ({ id, name, avatar: 1, channelId: null, speaking: false, isMe: false, personId: null, ...more }) as UserView;
const person = (id: number, name: string, online = true): PersonView => ({ id, name, avatar: 1, online });

describe("people of the text page", () => {
  test("without stored persons the users stand in, all online, by their user id", () => {
    const view = { people: [], users: [user(7, "Halvo"), user(8, "Tavrin", { isMe: true })], mePerson: null };
    expect(pagePeople(view).map((p) => [p.id, p.name, p.online])).toEqual([
      [7, "Halvo", true],
      [8, "Tavrin", true],
    ]);
    expect(userOfPerson(view, pagePeople(view)[0])?.name).toBe("Halvo");
    expect(profileOf(view, { name: "Tavrin" })).toMatchObject({ own: true, online: true });
  });

  test("a card finds the person by id, else by exact name; a name without a person shows the user's presence", () => {
    const view = {
      people: [person(102, "Quenra"), person(120, "Jessek", false), person(101, "Tavrin")],
      users: [user(2, "Quenra", { personId: 102, channelId: 1 }), user(9, "Guest"), user(1, "Tavrin", { personId: 101, isMe: true })],
      mePerson: 101,
    };
    expect(profileOf(view, { name: "whatever", personId: 102 })).toMatchObject({ person: { name: "Quenra" }, user: { id: 2 }, own: false, online: true });
    expect(profileOf(view, { name: "Jessek" })).toMatchObject({ user: undefined, online: false });
    expect(profileOf(view, { name: "quenra" }).person).toBeUndefined();
    expect(profileOf(view, { name: "Guest" })).toMatchObject({ person: undefined, user: { id: 9 }, online: true, own: false });
    expect(profileOf(view, { name: "Tavrin" }).own).toBe(true);
  });

  test.each([
    ["right of the anchor when it fits", { left: 100, right: 140, top: 50 }, 200, { left: 148, top: 50 }],
    ["left of it when the right side is short", { left: 900, right: 940, top: 50 }, 200, { left: 612, top: 50 }],
    ["never past the left edge", { left: 200, right: 900, top: 50 }, 200, { left: 8, top: 50 }],
    ["top kept inside the window", { left: 100, right: 140, top: 700 }, 200, { left: 148, top: 592 }],
    ["and never above it", { left: 100, right: 140, top: -30 }, 200, { left: 148, top: 8 }],
  ])("card placement: %s", (_, anchor, height, want) => {
    expect(placeCard(anchor, height, { width: 1000, height: 800 })).toEqual(want);
  });

  test.each([
    [null, "Loading…"],
    [{ messages: [], count: 0, loaded: false, loading: true, more: false, error: null }, "Loading…"],
    [{ messages: [], count: 0, loaded: true, loading: false, more: false, error: null }, "0 messages"],
    [{ messages: [], count: 0, loaded: false, loading: false, more: false, error: "boom" }, "0 messages"],
    [{ messages: [1], count: 1, loaded: true, loading: true, more: false, error: null }, "1 message"],
    [{ messages: [1, 2], count: 2, loaded: true, loading: false, more: true, error: null }, "2+ messages"],
  ])("pins line %#", (pins, want) => {
    expect(pinsCountLine(pins)).toBe(want);
  });

  test("members button", () => {
    expect(membersButtonText([person(1, "A"), person(2, "B")], false)).toEqual({ name: "Members, 2 online", title: "Show members · A, B online" });
  });
});
