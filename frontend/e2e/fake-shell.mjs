// A page-start script that installs a stand-in for the desktop shell's script bridge, as the shell
// does before the page's own script runs: a doorbell with the two slots, commands recorded in
// window.__shellCalls, window.__ring(slot, value) to publish a snapshot and ring the bell,
// window.__emit(event, payload, toThisWindowOnly) for the shell's other events, and the page's binary
// channels in window.__channels (id → message handler). Closing a window found through `window`
// records the command "__window_close".
// `setup` is null, the first View, or { view, label, nativeMeters, refuse } for another window than
// "main", a shell that draws level meters, or one that refuses the commands named in `refuse`.
export function installFakeShell(setup) {
  const options = setup && typeof setup === "object" && "label" in setup ? setup : { view: setup, label: "main" };
  const refused = new Set(options.refuse ?? []);
  const slots = { state: { seq: 0, value: null }, levels: { seq: 0, value: null } };
  const listeners = [];
  const calls = [];
  let channels = 0;
  window.__shellCalls = calls;
  window.__channels = {};
  window.__ring = (slot, value) => {
    slots[slot] = { seq: slots[slot].seq + 1, value };
    for (const l of listeners) if (l.event === slot) l.handler(null);
  };
  window.__emit = (event, payload, toThisWindowOnly = false) => {
    for (const l of [...listeners]) if (l.event === event && (l.target === "any" || toThisWindowOnly)) l.handler(payload);
  };
  window.__DOVRIN_SHELL__ = {
    label: options.label,
    nativeMeters: options.nativeMeters === true,
    invoke(command, args) {
      calls.push({ command, args: args instanceof ArrayBuffer ? "<bytes>" : (args === undefined ? null : JSON.parse(JSON.stringify(args))) });
      return new Promise((resolve, reject) =>
        setTimeout(() => {
          if (refused.has(command)) return reject(new Error(`unknown command ${command}`));
          if (command !== "latest") return resolve(null);
          const slot = slots[args.kind];
          resolve(slot && slot.seq !== 0 && slot.seq !== args.seen ? { seq: slot.seq, value: slot.value } : null);
        }, 5),
      );
    },
    listen(event, handler, opts) {
      const entry = { event, handler, target: opts?.target ?? "any" };
      listeners.push(entry);
      return Promise.resolve(() => listeners.splice(listeners.indexOf(entry), 1));
    },
    channel(onMessage) {
      const id = ++channels;
      window.__channels[id] = onMessage;
      return { id, toJSON: () => ({ __channel: id }) };
    },
    window: (label) =>
      Promise.resolve({
        label,
        close: () => {
          calls.push({ command: "__window_close", args: { label } });
          return Promise.resolve();
        },
      }),
    convertFileSrc: (path, scheme) => `${scheme}://localhost/${encodeURIComponent(path)}`,
  };
  if (options.view) slots.state = { seq: 1, value: options.view };
}
