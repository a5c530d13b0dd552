// After the build: checks the page's two documents (index.html, of the main and compact windows, and
// screen.html, of the screen window) and writes dist/.page.json with the script hash source
// ("'sha256-<base64>'", 53 characters) of index.html's one module script. The asset embedder reads this
// file (it is not served) and the shell adds the source to the policy with which it serves both
// documents; screen.html's entry, like every chunk, is a script of the page's own origin. Fails the
// build when a document does not have exactly one module script under /assets/ or holds an inline one.
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";

const dist = join(dirname(fileURLToPath(import.meta.url)), "..", "dist");

/** The one module script of dist/NAME; exits the build when there is not exactly one. */
function entryOf(name) {
  const html = readFileSync(join(dist, name), "utf8");
  const scripts = [...html.matchAll(/<script\b[^>]*\bsrc="([^"]+)"[^>]*>/g)].map((m) => m[1]);
  if (scripts.length !== 1 || !scripts[0].startsWith("/assets/")) {
    console.error(`page-meta: ${name}: expected one module script under /assets/, found ${JSON.stringify(scripts)}`);
    process.exit(1);
  }
  if (/<script\b(?![^>]*\bsrc=)/.test(html)) {
    console.error(`page-meta: ${name}: the page must not hold inline scripts (the policy forbids them)`);
    process.exit(1);
  }
  return scripts[0];
}

const script = entryOf("index.html");
entryOf("screen.html");
const bytes = readFileSync(join(dist, script));
const source = `'sha256-${createHash("sha256").update(bytes).digest("base64")}'`;
writeFileSync(join(dist, ".page.json"), JSON.stringify({ script, scriptHash: source }) + "\n");
console.log(`page-meta: ${script} ${source}`);
