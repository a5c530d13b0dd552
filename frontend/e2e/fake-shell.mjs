// A page-start script that installs a stand-in for the desktop shell's script bridge, as the shell
// does before the page's own script runs: a doorbell with the two slots, commands recorded in
// window.__shellCalls, and window.__ring(slot, value) to publish a snapshot and ring the bell.
export function installFakeShell(initialView) {
  const slots = { state: { seq: 0, value: null }, levels: { seq: 0, value: null } };
  const listeners = [];
  const calls = [];
  window.__shellCalls = calls;
  window.__ring = (slot, value) => {
    slots[slot] = { seq: slots[slot].seq + 1, value };
    for (const l of listeners) if (l.event === slot) l.handler(null);
  };
  window.__DOVRIN_SHELL__ = {
    label: "main",
    invoke(command, args) {
      calls.push({ command, args: args instanceof ArrayBuffer ? "<bytes>" : (args ?? null) });
      return new Promise((resolve) =>
        setTimeout(() => {
          if (command !== "latest") return resolve(null);
          const slot = slots[args.kind];
          resolve(slot && slot.seq !== 0 && slot.seq !== args.seen ? { seq: slot.seq, value: slot.value } : null);
        }, 5),
      );
    },
    listen(event, handler) {
      const entry = { event, handler };
      listeners.push(entry);
      return Promise.resolve(() => listeners.splice(listeners.indexOf(entry), 1));
    },
    channel() {
      return { id: 1, toJSON: () => ({ __channel: 1 }) };
    },
    window: () => Promise.resolve(null),
    convertFileSrc: (path, scheme) => `${scheme}://localhost/${encodeURIComponent(path)}`,
  };
  if (initialView) slots.state = { seq: 1, value: initialView };
}
