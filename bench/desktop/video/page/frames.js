// The receiving page of the video frames benchmark. It subscribes to video with the real command, then
// for each phase the shell announces ("benchPhase") it records every frame message's delivery latency
// (the send time rides in the frame's data), messages lost (sequence gaps) and reordered per sender,
// and reports them with bench_report; for "benchFetch" it fetches the same sizes as one plain ipc reply
// each and reports those latencies.
const shell = window.__DOVRIN_SHELL__;
const now = () => performance.timeOrigin + performance.now();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? 0;
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))] ?? 0;

let phase = { latencies: [], last: new Map(), gaps: 0, reordered: 0, count: 0, bytes: 0 };

const onFrame = shell.channel((buffer) => {
  const arrived = now();
  const view = new DataView(buffer);
  const user = view.getUint32(0);
  const data = 12 + view.getUint16(10);
  const sentMs = Number(view.getBigUint64(data)) / 1000;
  const seq = view.getUint32(data + 8);
  phase.latencies.push(arrived - sentMs);
  const last = phase.last.has(user) ? phase.last.get(user) : -1;
  if (seq < last) phase.reordered++;
  else if (seq > last + 1) phase.gaps += seq - last - 1;
  phase.last.set(user, Math.max(last, seq));
  phase.count++;
  phase.bytes += buffer.byteLength;
});

const wait = (ms) => new Promise((r) => setTimeout(r, ms));

shell.listen("benchPhase", async ({ name, sent }) => {
  // Every queued message reaches the page; give the last ones up to 5 s.
  for (let i = 0; i < 500 && phase.count < sent; i++) await wait(10);
  const done = phase;
  phase = { latencies: [], last: new Map(), gaps: 0, reordered: 0, count: 0, bytes: 0 };
  await shell.invoke("bench_report", {
    name, count: done.count, bytes: done.bytes, lost: done.gaps + Math.max(0, sent - done.count - done.gaps),
    reordered: done.reordered, median: median(done.latencies), p95: p95(done.latencies),
  });
});

shell.listen("benchFetch", async ({ name, sizes }) => {
  const latencies = [];
  let bytes = 0;
  for (const size of sizes) {
    const t0 = now();
    const response = await fetch("ipc://localhost/bench_blob", {
      method: "POST", body: JSON.stringify({ size }), headers: { "Content-Type": "application/json" } });
    const body = await response.arrayBuffer();
    if (body.byteLength !== size) throw new Error("wrong size " + body.byteLength);
    latencies.push(now() - t0);
    bytes += body.byteLength;
  }
  await shell.invoke("bench_report", {
    name, count: latencies.length, bytes, lost: 0, reordered: 0, median: median(latencies), p95: p95(latencies),
  });
});

(async () => {
  await shell.invoke("video_frames", { onFrame });
  await shell.invoke("bench_start", {});
})();
