import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { parseBlocks, parseInline } from "./parse";
import { plainOf, type Piece } from "./pieces";
import { copyLinkOf, linkEnd, topicLinks } from "./links";
import { snippetSource } from "./snippet";

const text = (t: string): Piece => ({ type: "text", text: t });
const link = (href: string, children: Piece[] = [text(href)], masked = false): Piece => ({ type: "link", href, masked, children });

describe("inline", () => {
  it.each<[string, string, Piece[]]>([
    [
      "every style on one line",
      "**b** *i* _u_ ~~s~~ `c`",
      [
        { type: "b", children: [text("b")] },
        text(" "),
        { type: "i", children: [text("i")] },
        text(" "),
        { type: "i", children: [text("u")] },
        text(" "),
        { type: "s", children: [text("s")] },
        text(" "),
        { type: "code", text: "c" },
      ],
    ],
    ["underscores inside a name", "snake_case_name and a_b", [text("snake_case_name and a_b")]],
    ["digit star digit", "1*2*3", [text("1"), { type: "i", children: [text("2")] }, text("3")]],
    ["stars with spaces around", "1 * 2 * 3", [text("1 * 2 * 3")]],
    ["bold without closer", "**open", [text("**open")]],
    ["four stars", "****", [text("****")]],
    ["closer after a space does not close", "**a **b**", [{ type: "b", children: [text("a **b")] }]],
    ["escaped star", "\\*not\\* here", [text("*not* here")]],
    ["backslash before other", "a\\b \\", [text("a\\b \\")]],
    ["code is verbatim", "`**x**` ``a`b``", [{ type: "code", text: "**x**" }, text(" "), { type: "code", text: "a`b" }]],
    ["empty code stays plain", "`` x", [text("`` x")]],
    ["unclosed backtick", "`a", [text("`a")]],
    ["nested styles", "**a _b_ ~~c~~**", [{ type: "b", children: [text("a "), { type: "i", children: [text("b")] }, text(" "), { type: "s", children: [text("c")] }] }]],
    ["bold closes at the first pair", "**x *y***", [{ type: "b", children: [text("x *y")] }, text("*")]],
    ["underscore closer before a letter", "_a_b_ c", [{ type: "i", children: [text("a_b")] }, text(" c")]],
    ["mentions", "<@all> <@1> <@4294967295>", [{ type: "mention", id: "all" }, text(" "), { type: "mention", id: "1" }, text(" "), { type: "mention", id: "4294967295" }]],
    ["invalid mentions", "<@0> <@4294967296> <@01> <@12345678901> <@x>", [text("<@0> <@4294967296> <@01> <@12345678901> <@x>")]],
    ["bare link", "see https://a.example/x.", [text("see "), link("https://a.example/x"), text(".")]],
    ["link in parentheses", "(https://a.example/x)", [text("("), link("https://a.example/x"), text(")")]],
    ["balanced parentheses kept", "https://w.example/a_(b)", [link("https://w.example/a_(b)")]],
    ["link after a letter", "xhttp://a.example", [text("xhttp://a.example")]],
    ["upper-case scheme", "HTTPS://A.example, ok", [link("HTTPS://A.example"), text(", ok")]],
    ["link stops at < and `", "http://a.example<b `http://c`", [link("http://a.example"), text("<b "), { type: "code", text: "http://c" }]],
    ["link keeps its underscores and stars", "http://a.example/_x_*y*", [link("http://a.example/_x_*y*")]],
    ["masked link", "[the docs](https://d.example/p)", [link("https://d.example/p", [text("the docs")], true)]],
    ["masked link with its own address", "[https://d.example](https://d.example)", [link("https://d.example", [text("https://d.example")])]],
    ["mailto", "[mail](mailto:a@b.example)", [link("mailto:a@b.example", [text("mail")], true)]],
    ["masked label keeps styles", "[**b** _i_](http://x.example)", [link("http://x.example", [{ type: "b", children: [text("b")] }, text(" "), { type: "i", children: [text("i")] }], true)]],
    ["javascript address", "[x](javascript:alert(1))", [text("[x](javascript:alert(1))")]],
    ["address with a space", "[x](http://a b)", [text("[x]("), link("http://a"), text(" b)")]],
    ["blank label", "[ ](http://a.example)", [text("[ ](")  , link("http://a.example"), text(")")]],
    ["scheme only", "[x](http://)", [text("[x]("), link("http://"), text(")")]],
    ["address starting with <", "[x](http://<a>)", [text("[x]("), link("http://"), text("<a>)")]],
  ])("%s", (_, line, want) => expect(parseInline(line)).toEqual(want));
});

describe("blocks", () => {
  it.each<[string, string, unknown[]]>([
    ["paragraph lines", "a\nb\n\nc", [{ type: "p", lines: [[text("a")], [text("b")]] }, { type: "p", lines: [[text("c")]] }]],
    ["fence with language, closed", "```js\nx *y*\n``` tail\nafter", [{ type: "code", text: "x *y*" }, { type: "p", lines: [[text("after")]] }]],
    ["fence never closed", "a\n  ```\nb\n\nc", [{ type: "p", lines: [[text("a")]] }, { type: "code", text: "b\n\nc" }]],
    ["quote then plain line", ">q\n> r\nplain", [{ type: "quote", lines: [[text("q")], [text("r")]] }, { type: "p", lines: [[text("plain")]] }]],
    ["indented > is no quote", " >x", [{ type: "p", lines: [[text(" >x")]] }]],
    ["bullets", "- a\n* b\n  + c", [{ type: "ul", items: [[text("a")], [text("b")], [text("c")]] }]],
    ["numbered 3, 7, 9", "3. a\n7) b\n9. c", [{ type: "ol", start: 3, items: [[text("a")], [text("b")], [text("c")]] }]],
    ["ten digits is no list", "1234567890. x", [{ type: "p", lines: [[text("1234567890. x")]] }]],
    ["heading is no construct", "# Title", [{ type: "p", lines: [[text("# Title")]] }]],
    ["marker without space", "-a\n1.b", [{ type: "p", lines: [[text("-a")], [text("1.b")]] }]],
    ["empty text", "", []],
  ])("%s", (_, source, want) => expect(parseBlocks(source)).toEqual(want));
});

describe("links and snippets", () => {
  it.each([
    ["see https://a.example/x).", "https://a.example/x"],
    ["(https://w.example/a_(b))", "https://w.example/a_(b)"],
    ["[docs](https://d.example/p) and http://b.example", "https://d.example/p"],
    ["x http://a.example/q?x=1!?", "http://a.example/q?x=1"],
    ["mail [me](mailto:a@b.example)", null],
    ["HTTP://upper.example", null],
  ])("copy link of %j", (source, want) => expect(copyLinkOf(source)).toBe(want));

  it("extent strips alternately until nothing changes", () => {
    const s = "http://a.example/x).),";
    expect(s.slice(0, linkEnd(s, 0))).toBe("http://a.example/x");
  });

  it("splits topics into text and links that lead somewhere", () => {
    expect(topicLinks("rules: https://s.example/h — and http:/// or **https://b.example**")).toEqual([
      { type: "text", text: "rules: " },
      { type: "link", href: "https://s.example/h" },
      { type: "text", text: " — and http:/// or **" },
      { type: "link", href: "https://b.example**" },
    ]);
  });

  it.each([
    ["# Title *x*", "Title x"],
    ["> quoted **b**", "quoted b"],
    ["12. item", "item"],
    ["hey <@5> `c`\nline two", "hey <@5> c line two"],
    ["####### seven", "####### seven"],
  ])("snippet source of %j", (source, want) => expect(snippetSource(source)).toBe(want));
});

describe("any text", () => {
  it("parses without throwing, keeps every character of a plain line, and ends", () => {
    const alphabet = fc.constantFrom(..."*_~`[]()<>@\\#-+.!| \nah:/1023456789".split(""), "http://", "https://", "<@", "<@all>", "](", "mailto:");
    fc.assert(
      fc.property(fc.array(alphabet, { maxLength: 80 }).map((a) => a.join("")), (source) => {
        const blocks = parseBlocks(source);
        for (const line of source.split("\n")) {
          const plain = plainOf(parseInline(line));
          // Only escapes, markers and masked-link syntax may drop characters.
          expect(plain.length).toBeLessThanOrEqual(line.length);
        }
        expect(Array.isArray(blocks)).toBe(true);
      }),
      { numRuns: 1000 },
    );
  }, 60_000);
});
