// Browser tests: serves the built page (dist/) on 127.0.0.1 under the page's content security policy,
// drives Debian's Chromium through playwright-core and checks the page without the desktop shell.
// Screenshots go to <repo>/artifacts/. Prints "N passed, N failed" at the end; exits 1 on failures.
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { serve } from "./serve.mjs";
import { launch, runAll, CHROMIUM } from "./harness.mjs";
import { tests } from "./tests.mjs";
import { callVideoTests, videoTests } from "./video-tests.mjs";
import { stageVideoTests } from "./stage-video-tests.mjs";
import { shellVideoTests } from "./shell-video-tests.mjs";
import { shellMeterTests } from "./shell-meter-tests.mjs";
import { speakingFadeTests } from "./speaking-fade-tests.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(here, "..", "dist");
const artifacts = resolve(here, "..", "..", "artifacts");

if (!existsSync(join(dist, "index.html"))) {
  console.error("browser tests: dist/ is missing; build the page with scripts/page.sh first");
  process.exit(1);
}
if (!existsSync(CHROMIUM)) {
  console.error(`browser tests: ${CHROMIUM} is missing; install Debian's chromium package`);
  process.exit(1);
}
mkdirSync(artifacts, { recursive: true });

const config = JSON.parse(readFileSync(resolve(here, "..", "shell.config.json"), "utf8"));
const meta = JSON.parse(readFileSync(join(dist, ".page.json"), "utf8"));
const policy = config.security.csp.replace("default-src 'self'", `default-src 'self'; script-src 'self' 'wasm-unsafe-eval' ${meta.scriptHash}`);

// Two launches: WebGL2 on SwiftShader with decoded video drawn from its bytes (and, with copies that
// give planes, converted), then without any 3D interface, where the video tests refuse to read
// pictures out so that they are drawn as they are.
const launches = [
  { flags: ["--enable-unsafe-swiftshader"], tests: [...tests, ...videoTests("bytes"), ...videoTests("planes"), ...callVideoTests, ...stageVideoTests, ...shellVideoTests, ...shellMeterTests, ...speakingFadeTests] },
  { flags: ["--disable-3d-apis"], tests: videoTests("2d") },
];
// DOVRIN_E2E_GREP runs only the tests whose names contain it, or one of its "||"-separated parts.
const grep = process.env.DOVRIN_E2E_GREP;
// Most of a test's time is spent waiting on the page, so the tests of a launch run on as many browsers
// as the process may use cores, four at most (each takes a few hundred MiB), each taking the next test
// from one queue; DOVRIN_E2E_WORKERS sets another number. Every browser has a profile of its own, and
// each test starts with its storage cleared.
const workers = Math.max(1, Number(process.env.DOVRIN_E2E_WORKERS ?? Math.min(4, availableParallelism())));
const server = await serve(dist, policy);
const result = { passed: 0, failed: 0 };

async function runOn(flags, queue) {
  const browser = await launch(flags);
  try {
    const r = await runAll(browser.context, queue, { url: server.url, artifacts });
    result.passed += r.passed;
    result.failed += r.failed;
  } catch (e) {
    result.failed++;
    console.log(`FAIL launch ${flags.join(" ")}: ${e?.stack ?? e}`);
  } finally {
    await browser.close();
  }
}

try {
  for (const l of launches) {
    const chosen = grep ? l.tests.filter(([name]) => grep.split("||").some((g) => name.includes(g))) : l.tests;
    if (chosen.length === 0) continue;
    // One iterator shared by the browsers: each for-of over it takes the next test not yet taken.
    const queue = chosen[Symbol.iterator]();
    await Promise.all(Array.from({ length: Math.min(workers, chosen.length) }, () => runOn(l.flags, queue)));
  }
} finally {
  await server.close();
}
console.log(`${result.passed} passed, ${result.failed} failed`);
process.exit(result.failed ? 1 : 0);
