import { describe, expect, test } from "vitest";
import { addressOk, nameFieldError, placeError, serverFieldError } from "./form";

describe("connect form checks", () => {
  test.each([
    ["100.64.0.7:47000", true],
    ["  host.example:1  ", true],
    ["host:99999", true],
    ["[::1]:47000", true],
    ["[fe80::1%en0]:47000", true],
    ["host", false],
    ["host:", false],
    ["host:123456", false],
    ["::1:47000", false],
    ["my host:47000", false],
    ["[::1]", false],
  ])("address %j: %s", (text, ok) => {
    expect(addressOk(text)).toBe(ok);
    expect(serverFieldError(text, false)).toBeNull();
    expect(serverFieldError(text, true) === null).toBe(ok);
  });

  test("name: too long at once, blank only after a submit", () => {
    expect(nameFieldError("x".repeat(33), false)).toBe("Keep it under 32 characters");
    expect(nameFieldError("x".repeat(32), true)).toBeNull();
    expect(nameFieldError("  ", false)).toBeNull();
    expect(nameFieldError("  ", true)).toBe("Pick the name your friends will see");
  });
});

describe("where a connection error shows", () => {
  test.each([
    ["server rejected the connection: invalid token", { token: "Wrong token — ask the owner for a new one." }],
    [
      "network i/o: connect to down:1: Connection refused (os error 61)",
      { server: "Server not reachable", serverHint: "Is Tailscale connected and the server running?" },
    ],
    ["server address resolves to nothing", { server: "Can't find that server", serverHint: null }],
    ["name must be 1 to 32 characters", { name: "That name doesn't work" }],
  ])("%s", (error, want) => {
    expect(placeError(error)).toMatchObject({ ...want, notice: null });
  });

  test.each([
    ["server is older than this app — ask the owner to update it (protocol version mismatch)", "The server needs an update", true],
    ["This invite link doesn't work: its port is not valid.", "That invite link doesn't work", true],
    ["control connection closed by the server", "Disconnected", false],
    ["something odd", "Something went wrong", false],
  ])("%s: a notice", (error, title, permanent) => {
    const p = placeError(error);
    expect([p.server, p.name, p.token, p.notice?.title, p.notice?.permanent]).toEqual([null, null, null, title, permanent]);
  });

  test("no error: nothing anywhere", () => {
    expect(placeError(null)).toEqual({ server: null, name: null, token: null, serverHint: null, notice: null });
  });
});
