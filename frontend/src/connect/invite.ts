// The page's reader of invite links ("dovrin://join?host=…&port=…&token=…&name=…&server=…"), used for
// links pasted into the connect screen and by the demo server. Pure: no side effects.
import { BIDI_CONTROLS } from "../format/bidi";

/** A link read successfully: the address to connect to and what the link suggests. */
export interface InviteLink {
  /** Host and port joined by a colon; an IPv6 host in square brackets. */
  server: string;
  name: string;
  token: string;
  serverName: string;
}

/** The record, or the phrase that says why the link was refused. */
export type InviteResult = { ok: true; invite: InviteLink } | { ok: false; error: string };

const MAX_LINK_BYTES = 2048;
const MAX_TOKEN_BYTES = 256;
const MAX_NAME_POINTS = 32;
const MAX_HOST_CHARS = 253;

const LINK = /^([A-Za-z][A-Za-z0-9+.-]*):\/\/([^?#]*)\?([^#]*)(?:#[\s\S]*)?$/;
const LABELS = { host: "server address", port: "port", name: "name", token: "token", server: "server name" } as const;
type Key = keyof typeof LABELS;

const utf8 = new TextEncoder();
const strictUtf8 = new TextDecoder("utf-8", { fatal: true });

const byteLength = (text: string): number => utf8.encode(text).length;
const fail = (error: string): InviteResult => ({ ok: false, error });

/** Percent-decodes `text` as UTF-8 ("+" stays "+"); null when an escape or the bytes are invalid. */
export function percentDecode(text: string): string | null {
  const bytes: number[] = [];
  for (let i = 0; i < text.length; ) {
    if (text[i] === "%") {
      const hex = text.slice(i + 1, i + 3);
      if (!/^[0-9A-Fa-f]{2}$/.test(hex)) return null;
      bytes.push(parseInt(hex, 16));
      i += 3;
    } else {
      const cp = text.codePointAt(i)!;
      const ch = String.fromCodePoint(cp);
      bytes.push(...utf8.encode(ch));
      i += ch.length;
    }
  }
  try {
    return strictUtf8.decode(new Uint8Array(bytes));
  } catch {
    return null;
  }
}

function isIpv6Literal(host: string): boolean {
  if (!/^[0-9A-Fa-f:.]+$/.test(host) || !host.includes(":")) return false;
  try {
    new URL(`http://[${host}]/`);
    return true;
  } catch {
    return false;
  }
}

const CONTROL = /\p{Cc}/gu;

/** The first `n` code points of `text`. */
const firstPoints = (text: string, n: number): string => Array.from(text).slice(0, n).join("");

/** Reads an invite link; the first failing step gives the phrase. */
export function parseInvite(link: string): InviteResult {
  const text = link.trim();
  if (byteLength(text) > MAX_LINK_BYTES) return fail("it is too long");
  const m = LINK.exec(text);
  if (!m || m[1].toLowerCase() !== "dovrin" || m[2].replace(/\/+$/, "").toLowerCase() !== "join") {
    return fail("it isn't a Dovrin invite");
  }

  const values: Partial<Record<Key, string>> = {};
  for (const piece of m[3].split("&")) {
    if (piece === "") continue;
    const eq = piece.indexOf("=");
    const key = eq < 0 ? piece : piece.slice(0, eq);
    if (!Object.hasOwn(LABELS, key)) continue;
    const k = key as Key;
    const value = percentDecode(eq < 0 ? "" : piece.slice(eq + 1));
    if (value === null || values[k] !== undefined) return fail(`its ${LABELS[k]} is not valid`);
    values[k] = value;
  }

  let host = values.host ?? "";
  if (host === "") return fail("it has no server address");
  if (isIpv6Literal(host)) {
    host = `[${host}]`;
  } else if (host.length > MAX_HOST_CHARS || /^[-.]/.test(host) || !/^[A-Za-z0-9.-]+$/.test(host)) {
    return fail("its server address is not valid");
  }

  const port = values.port;
  if (port === undefined) return fail("it has no port");
  if (!/^\d{1,5}$/.test(port) || Number(port) < 1 || Number(port) > 65535) return fail("its port is not valid");

  const token = values.token ?? "";
  if (token === "") return fail("it has no token");
  if (byteLength(token) > MAX_TOKEN_BYTES || /[\s\p{Cc}]/u.test(token)) return fail("its token is not valid");

  const name = firstPoints((values.name ?? "").replace(CONTROL, "").trim(), MAX_NAME_POINTS).trimEnd();

  const serverName = (values.server ?? "").replace(BIDI_CONTROLS, "").replace(/\s+/g, " ").replace(CONTROL, "").trim();

  return {
    ok: true,
    invite: {
      server: `${host}:${Number(port)}`,
      name,
      token,
      serverName: Array.from(serverName).length <= MAX_NAME_POINTS ? serverName : "",
    },
  };
}
