// Reports to the test program (test_seen, one line each) the shell's events this page hears and the
// View's push-to-talk members whenever they change, pulling each rung View as the application page does.
const shell = window.__DOVRIN_SHELL__;
const label = shell.label;

function seen(text) {
  document.getElementById("log").textContent += text + "\n";
  return shell.invoke("test_seen", { text: `${label} ${text}` });
}

for (const event of ["openChat"]) {
  shell.listen(event, (payload) => seen(`${event} ${JSON.stringify(payload)}`));
}

let seq = 0;
let view = null;
let last = "";
let pulling = Promise.resolve();
async function pull() {
  const reply = await shell.invoke("latest", { kind: "state", seen: seq });
  if (!reply) return;
  seq = reply.seq;
  // A View comes whole, or as a change against the one this page holds: the members read here are
  // never lists, so the change's members over the held View are enough.
  if ("value" in reply) view = typeof reply.value === "string" ? JSON.parse(reply.value) : reply.value;
  else view = { ...view, ...reply.change };
  const line = `view pttHeld=${view.pttHeld} pttKeyActive=${view.pttKeyActive} pttKeyError=${JSON.stringify(view.pttKeyError)}`;
  if (line !== last) {
    last = line;
    await seen(line);
  }
}
shell.listen("state", () => {
  pulling = pulling.then(pull, pull);
});

(async () => {
  await shell.invoke("hello", {});
  await seen("loaded");
  pulling = pulling.then(pull, pull);
})();
