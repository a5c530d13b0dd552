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

// The meters' traffic of a call: every ring of "levels" pulled as the application's doorbell does (one
// `latest` in flight, rings meanwhile make one more), or with "bells" only heard. The shell rings and
// measures, then ends the run.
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
  await shell.listen("levels", way === "pull" ? pull : () => bells++);
  await shell.invoke("bench_levels", {});
  return newest;
}

(async () => {
  try {
    // With --bursts the shell asks for the bursts alone (to profile them); with --levels for the
    // meters' traffic alone.
    const { burstsOnly, levels } = await shell.invoke("bench_mode", {});
    if (levels) return await levelsTraffic(levels);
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
