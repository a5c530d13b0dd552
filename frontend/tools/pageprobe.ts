// Answers questions about the page's own rules from the command line, for scripts and tests:
//   probe format           the blocks of the text on standard input, as one line of JSON
//   probe copy-link        what "Copy link" copies for the text on standard input (empty line: not offered)
//   probe rows [--unread ID]  the message list's rows for a JSON array of chat lines on standard input
//   probe search-parse LINE [--now MS] [--person ID=NAME]... [--channel ID=NAME]...
//                          the search a line asks for, as one line of JSON (zone from TZ)
//   probe search-suggest LINE CARET [same options]  one JSON line per completion at CARET (UTF-16)
//   probe highlight TEXT S-E[,S-E...]  one JSON line per piece, the ranges in UTF-8 bytes
//   probe drafts --now MS  one JSON line per draft kept from a stored "drafts.v1" text, newest first
//   probe frame HEX        a video channel message: DROP, or its fields as one line of JSON
//   probe palette-score QUERY LABEL [--group GROUP]  a command palette entry's score
//   probe pause-until hour|morning|manual --now MS   a notification pause's end, Unix seconds or null
//   probe pause-status UNTIL|null --now MS           the pause status text (zone from TZ)
//   probe crop W H ZOOM X Y  the photo crop after its limits: scale, offset and the picture's square
// Result on standard output with exit 0; usage on standard error with exit 2.
import { readFileSync } from "node:fs";
import { UsageError, probe } from "./probe-commands";

try {
  process.stdout.write(probe(process.argv.slice(2), () => readFileSync(0, "utf8")) + "\n");
} catch (e) {
  if (e instanceof UsageError) {
    process.stderr.write(e.message + "\n");
    process.exit(2);
  }
  process.stderr.write(`probe: ${e instanceof Error ? e.message : String(e)}\n`);
  process.exit(1);
}
