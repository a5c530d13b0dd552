import { describe, expect, it } from "vitest";
import type { PersonView } from "../store/view";
import {
  insertMention,
  mentionName,
  mentionQuery,
  mentionSuggestions,
  nameMatches,
  plainSnippet,
  toDisplay,
  toWire,
  tokenOf,
  uniqueToken,
} from "./mentions";
import { compareNames, foldName } from "./names";

const person = (id: number, name: string, online = true): PersonView => ({ id, name, avatar: 0, online });
const PEOPLE = [person(101, "Tavrin"), person(102, "Quenra"), person(103, "Halvo"), person(104, "Orsvik"), person(120, "Jessek", false)];

describe("Turkish names", () => {
  it("folds dotted and dotless I as Turkish does and sorts by its collation", () => {
    expect(foldName("İ")).toBe("i");
    expect(foldName("I")).toBe("ı");
    expect(["Zeki", "Çelik", "Cem", "Ömer", "Ozan"].sort(compareNames)).toEqual(["Cem", "Çelik", "Ozan", "Ömer", "Zeki"]);
  });
  it.each([
    ["İlkay", "il", true],
    ["Irmak", "ır", true],
    ["Irmak", "ir", false],
    ["Deniz Işık", "ışı", true],
    ["Quenra", " que ", true],
    ["Quenra", "", true],
    ["Quenra", "enr", false],
  ])("%s matches %j: %s", (name, q, want) => expect(nameMatches(name, q)).toBe(want));
});

describe("mention query", () => {
  it.each<[string, string, number | undefined, string[], { at: number; query: string } | null]>([
    ["start of text", "@qu", undefined, [], { at: 0, query: "qu" }],
    ["after a space", "hi @", undefined, [], { at: 3, query: "" }],
    ["after a line break", "hi\n@h", undefined, [], { at: 3, query: "h" }],
    ["after a letter", "mail@host", undefined, [], null],
    ["33 characters", "@" + "a".repeat(33), undefined, [], null],
    ["32 characters", "@" + "a".repeat(32), undefined, [], { at: 0, query: "a".repeat(32) }],
    ["starts with a space", "@ qu", undefined, [], null],
    ["line break in the query", "@qu\nx", undefined, [], null],
    ["caret behind a finished mention", "@Quenra x", undefined, ["@Quenra"], null],
    ["caret in the middle", "@Quenra hi", 3, ["@Quenra"], { at: 0, query: "Qu" }],
  ])("%s", (_, text, caret, labels, want) => expect(mentionQuery(text, caret ?? text.length, labels)).toEqual(want));
});

describe("suggestions and tokens", () => {
  it("offers others, online first then by name, at most 8, then everyone", () => {
    const names = (q: string, people = PEOPLE) =>
      mentionSuggestions(people, q, 101).map((s) => (s.kind === "all" ? "everyone" : s.person.name));
    expect(names("")).toEqual(["Halvo", "Orsvik", "Quenra", "Jessek", "everyone"]);
    expect(names("e")).toEqual(["everyone"]);
    expect(names("je")).toEqual(["Jessek"]);
    const many = Array.from({ length: 12 }, (_, i) => person(200 + i, `P${String(i).padStart(2, "0")}`));
    expect(names("", many)).toEqual(["P00", "P01", "P02", "P03", "P04", "P05", "P06", "P07", "everyone"]);
  });

  it("numbers labels of different people with the same name, keeps one label per person", () => {
    const a = tokenOf({ kind: "person", person: person(5, "Ada") });
    const b = tokenOf({ kind: "person", person: person(6, "Ada") });
    const c = tokenOf({ kind: "person", person: person(7, "Ada") });
    const first = uniqueToken(a, []);
    const second = uniqueToken(b, [first]);
    expect([first.label, second.label, uniqueToken(c, [first, second]).label]).toEqual(["@Ada", "@Ada (2)", "@Ada (3)"]);
    expect(uniqueToken(b, [first, second])).toEqual(second);
    expect(tokenOf({ kind: "all" })).toEqual({ label: "@everyone", wire: "<@all>" });
  });

  it("inserts a label with one space, eating one leading space of the rest", () => {
    expect(insertMention("hi @qu there", 3, 6, "@Quenra")).toEqual({ text: "hi @Quenra there", caret: 11 });
    expect(insertMention("@h", 0, 2, "@Halvo")).toEqual({ text: "@Halvo ", caret: 7 });
  });
});

describe("wire and display forms", () => {
  const q = { label: "@Quenra", wire: "<@102>" };
  const ada2 = { label: "@Ada (2)", wire: "<@6>" };
  const ada = { label: "@Ada", wire: "<@5>" };
  it.each([
    ["chosen mention", "hi @Quenra!", [q], "hi <@102>!"],
    ["typed on into the name", "@Quenrax", [q], "@Quenrax"],
    ["followed by a digit", "@Quenra2", [q], "@Quenra2"],
    ["inside a word", "x@Quenra", [q], "x@Quenra"],
    ["typed everyone without choosing", "@everyone look", [], "@everyone look"],
    ["longest label first", "@Ada (2) and @Ada", [ada, ada2], "<@6> and <@5>"],
    ["label followed by an accented letter", "@Quenraş", [q], "@Quenraş"],
  ])("%s", (_, text, tokens, want) => expect(toWire(text, tokens)).toBe(want));

  it("turns stored mentions into labels and back", () => {
    const people = [...PEOPLE, person(5, "Ada"), person(6, "Ada")];
    const shown = toDisplay("<@5> <@6> <@5> <@all> <@999> <@0>", people);
    expect(shown.text).toBe("@Ada @Ada (2) @Ada @everyone <@999> <@0>");
    expect(shown.tokens).toEqual([ada, ada2, { label: "@everyone", wire: "<@all>" }]);
    expect(toWire(shown.text, shown.tokens)).toBe("<@5> <@6> <@5> <@all> <@999> <@0>");
  });

  it("names mentions in snippets", () => {
    expect(mentionName("all", PEOPLE)).toBe("everyone");
    expect(mentionName("102", PEOPLE)).toBe("Quenra");
    expect(plainSnippet("hey <@102> and <@999>, <@all> <@4294967296>", PEOPLE)).toBe("hey @Quenra and @unknown, @everyone <@4294967296>");
    expect(plainSnippet("  \n", PEOPLE)).toBe("file");
  });
});
