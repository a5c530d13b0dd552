// Effects as React runs them: in the task after their commit rather than after the next animation
// frame as preact's hooks would, and in any case before the next event handler or the next render
// runs. A page whose frames are held back (a hidden window, a test's paused clock) still runs them,
// and a handler never sees the state of a commit whose effects have not run yet (a click right after
// a View arrived would otherwise be undone by that View's late effect).
import { options } from "preact";

let queued: (() => void)[] = [];

function flush(): void {
  if (queued.length === 0) return;
  const run = queued;
  queued = [];
  for (const callback of run) callback();
}

const channel = new MessageChannel();
channel.port1.onmessage = flush;
// In Node (the test runner) an open port would keep the process alive.
(channel.port1 as MessagePort & { unref?(): void }).unref?.();

options.requestAnimationFrame = (callback: () => void) => {
  queued.push(callback);
  if (queued.length === 1) channel.port2.postMessage(null);
};

const event = options.event;
options.event = (e: Event) => {
  flush();
  return event ? event(e) : e;
};

const debounce = options.debounceRendering;
options.debounceRendering = (render: () => void) =>
  (debounce ?? queueMicrotask)(() => {
    flush();
    render();
  });
