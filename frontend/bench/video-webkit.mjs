// Video benchmark in the window's own WebKit: builds ./video-webkit, shows it in dovrin-shelltest under
// its own Xvfb (bench/support/xvfb.sh) and session bus, and reads its phases from the page's console.
// For each way of putting a decoded 1920x1080 picture on screen (33 ms apart, in a 960x540 box) it
// prints the page's time from decode() to drawn and the CPU the shell's processes took per frame (the
// web process composites and paints on threads of its own, which the page's clock does not see), each
// as a ratio to a bare decode in the same run. Once with the view as the machine draws it, once
// compositing (as while native tiles are shown). Appends the figures under the date and the load to <repo>/bench/results/page_video.txt.
// Usage: node bench/video-webkit.mjs BUILD_DIR [FRAMES]   (CPU: VIDEO_BENCH_CPU, default 14; only the
// ways whose names hold VIDEO_BENCH_ONLY; VIDEO_BENCH_PAINTED=1: without the compositing run)
import { spawn } from "node:child_process";
import { appendFileSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const here = dirname(fileURLToPath(import.meta.url));
const results = resolve(here, "..", "..", "bench", "results");
const buildDir = resolve(process.argv[2] ?? resolve(here, "..", "..", "build"));
const frames = Number(process.argv[3] ?? 150);
const cpu = process.env.VIDEO_BENCH_CPU ?? "14";
const shelltest = join(buildDir, "tools", "shelltest", "dovrin-shelltest");
const xvfbScript = resolve(here, "..", "..", "bench", "support", "xvfb.sh");
const ticksPerSecond = 100;
const only = process.env.VIDEO_BENCH_ONLY ? `&only=${encodeURIComponent(process.env.VIDEO_BENCH_ONLY)}` : "";
const modes = process.env.VIDEO_BENCH_PAINTED === "1" ? [false] : [false, true];

const lines = [];
const say = (s) => {
  lines.push(s);
  console.log(s);
};
const sorted = (xs) => [...xs].sort((a, b) => a - b);
const median = (xs) => sorted(xs)[Math.floor(xs.length / 2)] ?? NaN;
const p95 = (xs) => sorted(xs)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))] ?? NaN;

/** CPU ticks (user + system) of `pid` and every process below it. */
function treeTicks(pid) {
  let total = 0;
  const walk = (p) => {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, "utf8");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      total += Number(f[11]) + Number(f[12]);
    } catch {
      return;
    }
    for (const t of readdirSync(`/proc/${p}/task`)) {
      let children = "";
      try {
        children = readFileSync(`/proc/${p}/task/${t}/children`, "utf8");
      } catch {}
      for (const c of children.split(" ").filter(Boolean)) walk(c);
    }
  };
  walk(pid);
  return total;
}

/** One run of the page in the shell; resolves with each phase's result and the tree's CPU ms during it. */
function run(dir, compositing) {
  const args = ["dbus-run-session", "--", "taskset", "-c", cpu, shelltest, "--serve", dir, "--page", `served/index.html?frames=${frames}${only}`];
  if (compositing) args.push("--compositing", "always");
  // The benchmarks' own X server (bench/support/xvfb.sh), stopped when the shell ends or is stopped.
  const script = `source "$1"; shift; start_xvfb 1280x800x24 "$1" "$2" || exit 1; shift 2; trap 'kill -TERM -- "-$xvfb_pid"' EXIT; DISPLAY=$xvfb_display "$@"`;
  const child = spawn("bash", ["-c", script, "bash", xvfbScript, join(dir, "display"), cpu, ...args], { env: { ...process.env, DOVRIN_WEB_CONSOLE: "1", GTK_THEME: "Adwaita", NO_AT_BRIDGE: "1" }, stdio: ["ignore", "inherit", "pipe"], detached: true });
  const phases = [];
  let info = "";
  let open = null;
  return new Promise((done, fail) => {
    const timer = setTimeout(() => finish(new Error("the page did not finish in 10 minutes")), 600_000);
    const finish = (error) => {
      clearTimeout(timer);
      try {
        process.kill(-child.pid, "SIGTERM");
      } catch {}
      if (error) fail(error);
      else done({ phases, info });
    };
    // WebKit writes the page's console to standard error.
    createInterface({ input: child.stderr }).on("line", (line) => {
      const at = line.indexOf("VIDEOBENCH ");
      if (at < 0) return;
      const [word, ...rest] = line.slice(at + 11).split(" ");
      if (word === "frames") info = rest.join(" ");
      else if (word === "begin") open = { name: rest.join(" "), ticks: treeTicks(child.pid) };
      else if (word === "end" && open) {
        const json = line.slice(line.indexOf(open.name, at) + open.name.length + 1);
        phases.push({ name: open.name, cpuMs: ((treeTicks(child.pid) - open.ticks) * 1000) / ticksPerSecond, result: JSON.parse(json) });
        open = null;
      } else if (word === "done") finish();
      else if (word === "failed") finish(new Error(rest.join(" ")));
    });
    child.on("exit", (code) => finish(new Error(`the shell ended (${code}) before the page was done`)));
  });
}

const out = mkdtempSync(join(tmpdir(), "dovrin-video-webkit-"));
try {
  await build({ configFile: false, root: join(here, "video-webkit"), logLevel: "warn", base: "./", build: { outDir: out, emptyOutDir: true, target: "es2022" } });
  for (const compositing of modes) {
    const { phases, info } = await run(out, compositing);
    const mode = compositing ? "compositing" : "as the machine draws it";
    say(`video in WebKit (${mode}), cores ${cpu}: ${frames} frames, ${info} (size, bytes), 33 ms apart, shown in a 960x540 box`);
    const layout = phases.shift();
    say(`  ${layout.name}: ${JSON.stringify(layout.result)}`);
    const bare = phases[0];
    const bareTimes = bare.result;
    const bareCpu = bare.cpuMs / frames;
    for (const { name, cpuMs, result } of phases) {
      const times = Array.isArray(result) ? result : result.times;
      const perFrame = cpuMs / frames;
      const extra = Array.isArray(result) ? "" : ` (renderer ${result.renderer}, canvas ${result.size}, counts ${JSON.stringify(result.counts)})`;
      say(
        `  ${name}: decode-to-drawn ms median ${median(times).toFixed(2)} p95 ${p95(times).toFixed(2)} (${times.length} drawn), ` +
          `ratio to bare ${(median(times) / median(bareTimes)).toFixed(2)}; CPU ${perFrame.toFixed(1)} ms a frame, ratio ${(perFrame / bareCpu).toFixed(2)}${extra}`,
      );
    }
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
const load = loadavg().map((x) => x.toFixed(2)).join(" ");
appendFileSync(join(results, "page_video.txt"), `\n# ${new Date().toISOString().slice(0, 16)}Z, load average ${load}\n${lines.join("\n")}\n`);
