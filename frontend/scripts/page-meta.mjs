// After the build: finds the page's one module script in dist/index.html and writes
// dist/.page.json with its script hash source ("'sha256-<base64>'", 53 characters). The asset
// embedder reads this file (it is not served) and the shell adds the source to the policy with which
// it serves "/index.html". Fails the build when the page does not have exactly one module script.
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";

const dist = join(dirname(fileURLToPath(import.meta.url)), "..", "dist");
const html = readFileSync(join(dist, "index.html"), "utf8");
const scripts = [...html.matchAll(/<script\b[^>]*\bsrc="([^"]+)"[^>]*>/g)].map((m) => m[1]);
if (scripts.length !== 1 || !scripts[0].startsWith("/assets/")) {
  console.error(`page-meta: expected one module script under /assets/, found ${JSON.stringify(scripts)}`);
  process.exit(1);
}
if (/<script\b(?![^>]*\bsrc=)/.test(html)) {
  console.error("page-meta: the page must not hold inline scripts (the policy forbids them)");
  process.exit(1);
}
const bytes = readFileSync(join(dist, scripts[0]));
const source = `'sha256-${createHash("sha256").update(bytes).digest("base64")}'`;
writeFileSync(join(dist, ".page.json"), JSON.stringify({ script: scripts[0], scriptHash: source }) + "\n");
console.log(`page-meta: ${scripts[0]} ${source}`);
