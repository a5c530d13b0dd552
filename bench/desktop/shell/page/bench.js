// Measures the bridge from the page: one channel message at a time and bursts of them against binary
// command replies, and a 100 kB View from ring to page against a `latest` answered null. Figures go back to
// the shell with bench_result; bench_done ends the run.
const shell = window.__DOVRIN_SHELL__;
const sizes = [40 * 1024, 200 * 1024, 1024 * 1024, 2 * 1024 * 1024];
const rounds = 40;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];
const report = (name, xs) =>
  shell.invoke("bench_result", { name, median: median(xs), p95: p95(xs), count: xs.length });

async function channelBase64(size) {
  let resolveNext;
  const ch = shell.channel((data) => resolveNext(data));
  await shell.invoke("bench_channel", { onFrame: ch });
  const times = [];
  for (let i = 0; i < rounds; i++) {
    const arrived = new Promise((r) => (resolveNext = r));
    const t0 = performance.now();
    await shell.invoke("bench_send", { size });
    const data = await arrived;
    if (data.byteLength !== size) throw new Error("wrong size " + data.byteLength);
    times.push(performance.now() - t0);
  }
  return times;
}

async function fetchBinary(size) {
  const times = [];
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    const response = await fetch("ipc://localhost/bench_blob", {
      method: "POST", body: JSON.stringify({ size }), headers: { "Content-Type": "application/json" } });
    const body = await response.arrayBuffer();
    // One message: a four-byte length, then the bytes.
    const length = new DataView(body).getUint32(0, true);
    const data = body.slice(4, 4 + length);
    if (data.byteLength !== size) throw new Error("wrong size " + data.byteLength);
    times.push(performance.now() - t0);
  }
  return times;
}

// A burst of `rounds` messages sent from another thread, `bursts` times: the time per message of each.
const bursts = 7;
async function channelBurst(size) {
  const times = [];
  for (let b = 0; b < bursts; b++) {
    let got = 0;
    let done;
    const all = new Promise((r) => (done = r));
    const ch = shell.channel((data) => {
      if (data.byteLength !== size) throw new Error("wrong size " + data.byteLength);
      if (++got === rounds) done();
    });
    await shell.invoke("bench_channel", { onFrame: ch });
    const t0 = performance.now();
    await shell.invoke("bench_burst", { size, count: rounds });
    await all;
    times.push((performance.now() - t0) / rounds);
  }
  return times;
}

async function viewRing() {
  let seen = 0;
  let resolveNext;
  const off = await shell.listen("state", async () => {
    const reply = await shell.invoke("latest", { kind: "state", seen });
    if (reply) { seen = reply.seq; resolveNext(reply.value); }
  });
  const ring = [], empty = [];
  for (let i = 0; i < rounds; i++) {
    const arrived = new Promise((r) => (resolveNext = r));
    const t0 = performance.now();
    await shell.invoke("bench_ring", { size: 100 * 1024 });
    const value = await arrived;
    if (!value.filler) throw new Error("no view");
    ring.push(performance.now() - t0);
    const t1 = performance.now();
    const nothing = await shell.invoke("latest", { kind: "state", seen });
    if (nothing !== null) throw new Error("expected null");
    empty.push(performance.now() - t1);
  }
  off();
  return [ring, empty];
}

// The meters' traffic of a call: every bare ring of "levels" pulled (one `latest` in flight, rings
// meanwhile make one more), or with "bells" only heard, or with "carried" the levels taken from the
// ring itself as the application's doorbell does. The shell rings and measures, then ends the run.
async function levelsTraffic(way) {
  let seen = 0;
  let busy = false;
  let again = false;
  let newest = null;
  const pull = () => {
    if (busy) {
      again = true;
      return;
    }
    busy = true;
    shell
      .invoke("latest", { kind: "levels", seen })
      .then((reply) => {
        if (reply && typeof reply.seq === "number") {
          seen = reply.seq;
          newest = reply.value;
        }
      })
      .finally(() => {
        busy = false;
        if (again) {
          again = false;
          pull();
        }
      });
  };
  let bells = 0;
  const take = (record) => {
    if (record && record.seq > seen) {
      seen = record.seq;
      newest = record.value;
    }
  };
  await shell.listen("levels", way === "pull" ? pull : way === "carried" ? take : () => bells++);
  await shell.invoke("bench_levels", {});
  return newest;
}

// What one meter pass costs to paint: canvases of 24 x 24 px redrawn at most every 31 ms on animation
// frames, as the level ticker does, each pass with a different picture. Scenes: "none" (the frames
// alone, the floor), "one" (one canvas on the empty page), "backdrop" (the same canvas on the call
// controls' surface: a rounded card with a border and the light theme's two shadows), "arc" (an SVG
// arc's dash offset written instead, as the microphone's arc is), "apart" (two canvases at opposite
// corners in the same pass), "alternate" (the same two, each in its own frame). The shell measures;
// `__benchPaintMark` starts the count of passes and `__benchPaintReport` sends it.
function paintScene(scene) {
  document.body.style.cssText = "margin:0;background:#f6f7f9;";
  const place = (parent, x, y) => {
    const c = document.createElement("canvas");
    c.width = c.height = 24;
    c.style.cssText = `position:absolute;left:${x}px;top:${y}px;width:24px;height:24px;pointer-events:none`;
    parent.appendChild(c);
    return c.getContext("2d");
  };
  let host = document.body;
  if (scene === "backdrop" || scene === "arc") {
    host = document.createElement("div");
    host.style.cssText =
      "position:absolute;left:160px;top:400px;width:420px;height:74px;border:1px solid #e3e5e8;" +
      "border-radius:12px;background:#fff;box-shadow:0 1px 2px #0000000d,0 10px 28px #00000012";
    document.body.appendChild(host);
  }
  const ctxs = [];
  let arc = null;
  if (scene === "arc") {
    const ns = "http://www.w3.org/2000/svg";
    const svg = document.createElementNS(ns, "svg");
    svg.setAttribute("viewBox", "0 0 58 58");
    svg.style.cssText = "position:absolute;left:8px;top:8px;width:58px;height:58px;transform:rotate(-90deg)";
    arc = document.createElementNS(ns, "circle");
    for (const [k, v] of [["cx", 29], ["cy", 29], ["r", 25], ["fill", "none"], ["stroke-width", 3], ["stroke-dasharray", 157.08]])
      arc.setAttribute(k, String(v));
    arc.style.stroke = "#2bd466";
    svg.appendChild(arc);
    host.appendChild(svg);
  } else if (scene === "one" || scene === "backdrop") {
    ctxs.push(place(host, 25, 25));
  } else if (scene === "apart" || scene === "alternate") {
    ctxs.push(place(host, 40, 40), place(host, 900, 600));
  }
  const draw = (ctx, level) => {
    ctx.clearRect(0, 0, 24, 24);
    ctx.globalAlpha = 0.25 + 0.75 * level;
    ctx.strokeStyle = "#2bd466";
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.arc(12, 12, 6 + 5 * level, 0, 2 * Math.PI);
    ctx.stroke();
  };
  let passes = 0;
  let n = 0;
  let last = 0;
  let second = null;
  const frame = (time) => {
    requestAnimationFrame(frame);
    if (second) {
      draw(ctxs[1], second);
      second = null;
    }
    if (time - last < 94 / 3) return;
    last = time;
    passes++;
    const level = (n++ % 12) / 11;
    if (arc) arc.style.strokeDashoffset = String(157.08 * (1 - level));
    if (scene === "alternate") {
      draw(ctxs[0], level);
      second = level;
    } else {
      for (const ctx of ctxs) draw(ctx, level);
    }
  };
  requestAnimationFrame(frame);
  let mark = 0;
  window.__benchPaintMark = () => (mark = passes);
  window.__benchPaintReport = () => shell.invoke("bench_paint_passes", { count: passes - mark });
  return shell.invoke("bench_paint", {});
}

(async () => {
  try {
    // With --bursts the shell asks for the bursts alone (to profile them); with --levels for the
    // meters' traffic alone; with --paint for one scene of painted meters alone.
    const { burstsOnly, levels, paint } = await shell.invoke("bench_mode", {});
    if (levels) return await levelsTraffic(levels);
    if (paint) return await paintScene(paint);
    for (const size of sizes) {
      if (!burstsOnly) {
        await report(`channel message ${size / 1024} kB`, await channelBase64(size));
        await report(`command reply ${size / 1024} kB`, await fetchBinary(size));
      }
      await report(`channel burst ${size / 1024} kB per message`, await channelBurst(size));
    }
    if (!burstsOnly) {
      const [ring, empty] = await viewRing();
      await report("view 100 kB ring to page", ring);
      await report("latest answered null", empty);
    }
  } catch (e) {
    await shell.invoke("bench_result", { name: "error " + e.message, median: 0, p95: 0, count: 0 });
  }
  await shell.invoke("bench_done");
})();
