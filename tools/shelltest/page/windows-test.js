// Served for every window's page in the window tests: reports the window events it hears and every
// video frame message it receives to the shell (test_seen), after subscribing to video with its own
// channel.
const shell = window.__DOVRIN_SHELL__;
const label = shell.label;
const log = (line) => { document.getElementById("log").textContent += line + "\n"; };

function seen(text) {
  log(text);
  return shell.invoke("test_seen", { text: `${label} ${text}` });
}

const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");

for (const event of ["compactMode", "screenPopout", "nativeVideo"]) {
  shell.listen(event, (payload) => seen(`${event} ${JSON.stringify(payload)}`));
}

// Frames are reported in arrival order, one report at a time.
let reports = Promise.resolve();
const onFrame = shell.channel((buffer) => {
  const text = `frame ${hex(buffer)}`;
  reports = reports.then(() => seen(text));
});

(async () => {
  await shell.invoke("video_frames", { onFrame });
  await seen("subscribed");
  // The page's own size, at first and after every change: what of the window the page really gets.
  const size = () => seen(`size ${innerWidth}x${innerHeight}`);
  addEventListener("resize", size);
  await size();
})();
