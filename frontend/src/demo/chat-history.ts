// The demo's made-up chat histories: how many lines each channel has, who wrote each line, when and
// what, and the special lines of "genel" that show every kind of message.
import type { ChatView, PreviewView, ReactionView, U32 } from "../store/view";
import { GENEL, LOBBY, ME_PERSON } from "./dataset";

export const LINKS = 11;

const AUTHORS = [
  { name: "Quenra", avatar: 2, person: 102 },
  { name: "Halvo", avatar: 3, person: 103 },
  { name: "Orsvik", avatar: 4, person: 104 },
] as const;

export const NOTES_LINK = "https://example.com/dovrin/releases/0.7";
export const DOCS_LINK = "https://example.com/dovrin/docs";
export const VIDEO_LINK = "https://www.youtube.com/watch?v=dovrin-0-7";

const CANNED = [
  "akşam oyun var mı? 🎮",
  "Şeker gibi bir gün, herkese selam",
  `pushed the server update, release notes at ${NOTES_LINK}`,
  "the jitter buffer at 3 frames feels right to me",
  "kim kahve istiyor? şekerli mi şekersiz mi",
  "deploy tonight after the backup finishes",
  "new mic test: Strong noise suppression is really good",
  "Gavro's build is on the share, check https://example.com/builds/gavro-0.7.2",
  "release notes for 0.7 are up",
  "anyone seen the latency graph? looks great",
  "yarın deploy var, akşam 9'da",
  "the backup job failed again, looking into it",
];

/** The formatting showcase of "genel". */
export const SHOWCASE = [
  `patch notes: **bold** *italic* ~~struck~~ \`code\` ${NOTES_LINK} [the docs](${DOCS_LINK}) ${VIDEO_LINK}`,
  "> quoted reply",
  "- one",
  "- two",
  "```",
  "npm run build && npm test",
  "```",
].join("\n");

const SHOWCASE_PREVIEWS: PreviewView[] = [
  {
    url: NOTES_LINK,
    title: "Release notes — dovrin 0.7",
    description: "Stored chat, history on entering a channel, older messages when you scroll up, and Markdown.",
    siteName: "example.com",
    image: null,
  },
  { url: VIDEO_LINK, title: "Release walkthrough — dovrin 0.7", description: "Quenra", siteName: "YouTube", image: 9003 },
];

/** How many lines a channel's history starts with; `long` gives genel a history of 600. */
export function historySize(channel: U32, fresh: boolean, long = false): number {
  if (fresh) return 0;
  if (channel === LOBBY) return 140;
  if (channel === GENEL) return long ? 600 : 60;
  if (channel === LINKS) return 30;
  return 3;
}

/** The text of line `s` of a channel (before the special lines). */
export function lineText(channel: U32, s: number): string {
  if (s % 9 === 4) return `line one\nline two of message ${s}`;
  if (channel !== LOBBY && s >= 10) return CANNED[(5 * s + channel) % 12];
  return `message ${s}`;
}

/** A reaction record as the user sees it. */
export const reaction = (emoji: string, people: U32[]): ReactionView => ({ emoji, people, mine: people.includes(ME_PERSON) });

/** A line's snippet: line breaks as spaces, at most 100 code points. */
export const snippet = (text: string) => [...text.replace(/\n/g, " ")].slice(0, 100).join("");

export interface Me {
  name: string;
  avatar: number;
}

/**
 * The history of `channel` with `n` lines ending at `now`, ids taken from `nextId`; `days` spreads
 * "genel" over many days.
 */
export function makeHistory(channel: U32, n: number, now: number, nextId: () => number, days: boolean, me: Me): ChatView[] {
  const spread = days && channel === GENEL;
  const lines: ChatView[] = [];
  for (let s = 0; s < n; s++) {
    const author = AUTHORS[spread ? Math.floor(s / 3) % 3 : (7 * s + channel) % 3];
    const back = n - 1 - s;
    const tsMs = spread ? now - Math.floor(back / 3) * 130 * 60_000 - (back % 3) * 60_000 - 60_000 : now - (n - s) * 300_000;
    lines.push({
      id: nextId(),
      from: author.name,
      avatar: author.avatar,
      person: author.person,
      mine: false,
      previews: [],
      files: [],
      text: lineText(channel, s),
      tsMs,
      mentionsMe: false,
      reply: null,
      edited: false,
      deleted: false,
    });
  }
  if (channel === GENEL && n === 60) special(lines, me);
  return lines;
}

function special(lines: ChatView[], me: Me): void {
  const n = lines.length;
  const last = (k: number) => lines[n - k];
  const set = (k: number, change: Partial<ChatView>) => Object.assign(last(k), change);
  set(1, { text: "nice, joining in a sec", reactions: [reaction("😂", [102, 103, 104, 105])] });
  set(2, { text: SHOWCASE, previews: SHOWCASE_PREVIEWS, reactions: [reaction("👍", [102, ME_PERSON, 103]), reaction("🎉", [104])] });
  set(3, {
    text: "",
    files: [
      { id: 9001, name: "sunset.png", size: 812_345, mime: "image/png" },
      { id: 9002, name: "trip plan.pdf", size: 2_400_000, mime: "application/pdf" },
    ],
    pinned: true,
  });
  set(4, { text: `hey <@${ME_PERSON}>, can you check the build tonight? cc <@all>`, mentionsMe: true });
  const three = lines[3];
  set(5, { reply: { id: three.id, name: three.from!, avatar: three.avatar, snippet: "message 3", deleted: false, mine: false } });
  set(6, { text: "<@104> the patch is up" });
  set(7, {
    from: me.name,
    avatar: me.avatar,
    person: ME_PERSON,
    mine: true,
    text: "pushed the fix, try it again (typo fixed)",
    edited: true,
  });
  set(8, { text: "", deleted: true });
  set(9, { reply: { id: lines[1].id, name: "", avatar: 0, snippet: "", deleted: true, mine: false } });
  set(10, { pinned: true, reactions: [reaction("❤️", [103])] });
  lines[2].pinned = true;
}
