import { describe, expect, test } from "vitest";
import { parseInvite, percentDecode } from "./invite";

const base = "dovrin://join?host=100.64.0.7&port=47000&token=abc";
const ok = (link: string) => {
  const r = parseInvite(link);
  if (!r.ok) throw new Error(`refused: ${r.error}`);
  return r.invite;
};
const refusal = (link: string) => {
  const r = parseInvite(link);
  return r.ok ? `accepted ${JSON.stringify(r.invite)}` : r.error;
};

describe("parseInvite", () => {
  test.each([
    ["a plain link", base, { server: "100.64.0.7:47000", name: "", token: "abc", serverName: "" }],
    ["scheme and path ignore case, trailing slashes dropped", "  DOVRIN://Join/?host=h.example&port=1&token=t  ", { server: "h.example:1" }],
    ["a fragment is ignored", `${base}#frag&host=x`, { server: "100.64.0.7:47000" }],
    ["an IPv6 host is bracketed", "dovrin://join?host=::1&port=47000&token=t", { server: "[::1]:47000" }],
    ["leading zeros of the port are dropped", "dovrin://join?host=h&port=00080&token=t", { server: "h:80" }],
    ["a plus sign stays a plus sign", "dovrin://join?host=h&port=1&token=a+b", { token: "a+b" }],
    ["other keys, empty pieces and duplicates of them are skipped", `${base}&&x=1&x=%ZZ&HOST=nope`, { server: "100.64.0.7:47000" }],
    ["the name is decoded, cleaned and cut to 32 code points", `${base}&name=%20Dre%0Anna%20`, { name: "Drenna" }],
    ["a cut name loses trailing spaces", `${base}&name=${"a".repeat(31)}%20${"b".repeat(8)}`, { name: "a".repeat(31) }],
    ["the server name collapses white space and drops bidi controls", `${base}&server=Ev%09%09sun%E2%80%AEucusu`, { serverName: "Ev sunucusu" }],
    ["a server name of 32 code points is kept", `${base}&server=${"ü".repeat(32)}`, { serverName: "ü".repeat(32) }],
    ["a server name of 33 code points is dropped whole", `${base}&server=${"s".repeat(33)}`, { serverName: "" }],
    ["a token of exactly 256 bytes", `dovrin://join?host=h&port=1&token=${"t".repeat(256)}`, { token: "t".repeat(256) }],
  ])("accepts %s", (_, link, want) => {
    expect(ok(link)).toMatchObject(want);
  });

  test.each([
    ["a link of 2,049 bytes", `${base}&pad=${"x".repeat(2049 - base.length - 5)}`, "it is too long"],
    ["another scheme", "https://join?host=h&port=1&token=t", "it isn't a Dovrin invite"],
    ["the path joinx", "dovrin://joinx?host=h&port=1&token=t", "it isn't a Dovrin invite"],
    ["no question mark", "dovrin://join", "it isn't a Dovrin invite"],
    ["host named twice with the same value", "dovrin://join?host=h&host=h&port=1&token=t", "its server address is not valid"],
    ["only HOST in capitals", "dovrin://join?HOST=h&port=1&token=t", "it has no server address"],
    ["an empty host", "dovrin://join?host=&port=1&token=t", "it has no server address"],
    ["a bracketed IPv6 host", "dovrin://join?host=%5B::1%5D&port=1&token=t", "its server address is not valid"],
    ["an IPv6 host with a zone", "dovrin://join?host=fe80::1%25eth0&port=1&token=t", "its server address is not valid"],
    ["a host starting with a dot", "dovrin://join?host=.h&port=1&token=t", "its server address is not valid"],
    ["a host of 254 characters", `dovrin://join?host=${"h".repeat(254)}&port=1&token=t`, "its server address is not valid"],
    ["no port", "dovrin://join?host=h&token=t", "it has no port"],
    ["port 0", "dovrin://join?host=h&port=0&token=t", "its port is not valid"],
    ["port 65536", "dovrin://join?host=h&port=65536&token=t", "its port is not valid"],
    ["port 123456", "dovrin://join?host=h&port=123456&token=t", "its port is not valid"],
    ["an empty port", "dovrin://join?host=h&port=&token=t", "its port is not valid"],
    ["no token", "dovrin://join?host=h&port=1", "it has no token"],
    ["a token with an encoded space", "dovrin://join?host=h&port=1&token=a%20b", "its token is not valid"],
    ["a token of 257 bytes", `dovrin://join?host=h&port=1&token=${"t".repeat(257)}`, "its token is not valid"],
    ["a percent sign with one hex digit", `${base}&name=a%4`, "its name is not valid"],
    ["a lone byte that is not UTF-8", `${base}&server=%E9`, "its server name is not valid"],
  ])("refuses %s", (_, link, phrase) => {
    expect(refusal(link)).toBe(phrase);
  });

  test("percent-decoding keeps raw non-ASCII text and rejects broken sequences", () => {
    expect(percentDecode("Gül%20ev")).toBe("Gül ev");
    expect(percentDecode("%C3%BC")).toBe("ü");
    expect(percentDecode("%C3")).toBeNull();
    expect(percentDecode("%G1")).toBeNull();
  });
});
