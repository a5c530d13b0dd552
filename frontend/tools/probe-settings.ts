// The probe's requests about the palette's ranking, the notification pause and the photo crop.
import { entryScore } from "../src/palette/score";
import { pauseStatus, pauseUntil, type PauseChoice } from "../src/settings/pause";
import { limitCrop, sourceSquare } from "../src/profile/crop";

const NUMBER = /^-?[0-9]+$/;

/** `palette-score QUERY LABEL [--group GROUP]`: the entry's score (the group is empty without one). */
export function paletteScore(args: string[], usage: () => never): string {
  if (args.length !== 2 && !(args.length === 4 && args[2] === "--group")) usage();
  return String(entryScore({ label: args[1], group: args[3] ?? "" }, args[0]));
}

function nowOption(args: string[], usage: () => never): number {
  if (args.length !== 2 || args[0] !== "--now" || !NUMBER.test(args[1])) usage();
  return Number(args[1]);
}

/** `pause-until hour|morning|manual --now MS`: the `until` sent, in Unix seconds, or null. */
export function pauseUntilProbe(args: string[], usage: () => never): string {
  const choice = args[0];
  if (choice !== "hour" && choice !== "morning" && choice !== "manual") usage();
  return JSON.stringify(pauseUntil(choice as PauseChoice, nowOption(args.slice(1), usage)));
}

/** `pause-status UNTIL|null --now MS`: the pause status text. */
export function pauseStatusProbe(args: string[], usage: () => never): string {
  const until = args[0];
  if (until === undefined || (until !== "null" && !NUMBER.test(until))) usage();
  return pauseStatus(until === "null" ? null : Number(until), nowOption(args.slice(1), usage));
}

const FOUR = (v: number) => Number(v.toFixed(4));

/** `crop W H ZOOM X Y`: the crop after its limits and the square of the picture it shows. */
export function cropProbe(args: string[], usage: () => never): string {
  if (args.length !== 5) usage();
  const [w, h, zoom, x, y] = args.map(Number);
  if (!(w > 0 && h > 0) || !Number.isFinite(w) || !Number.isFinite(h)) usage();
  const c = limitCrop(w, h, { zoom, x, y });
  const s = sourceSquare(w, h, c);
  return JSON.stringify({ scale: FOUR(c.scale), x: FOUR(c.x), y: FOUR(c.y), side: FOUR(s.side), left: FOUR(s.left), top: FOUR(s.top) });
}
