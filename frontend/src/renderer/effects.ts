// Effects as React runs them rather than after the next animation frame as preact's hooks would: the
// effects of a render that an event handler caused run as soon as it is committed, before the next
// event; others in the task after their commit; and any still waiting run before the next event
// handler or render. A page whose frames are held back (a hidden window, a test's paused clock) still
// runs them, and neither a handler nor a listener an effect adds misses an event that follows a
// commit (a click that starts recording a key, then the key).
import { options } from "preact";

let queued: (() => void)[] = [];
// Set while an event handled by the page and the renders it causes are in progress; reset in the
// next task.
let handling = false;

function flush(): void {
  if (queued.length === 0) return;
  const run = queued;
  queued = [];
  for (const callback of run) callback();
}

const tasks: (() => void)[] = [];
const channel = new MessageChannel();
channel.port1.onmessage = () => {
  for (const task of tasks.splice(0)) task();
};
// In Node (the test runner) an open port would keep the process alive.
(channel.port1 as MessagePort & { unref?(): void }).unref?.();
function nextTask(task: () => void): void {
  tasks.push(task);
  if (tasks.length === 1) channel.port2.postMessage(null);
}

options.requestAnimationFrame = (callback: () => void) => {
  queued.push(callback);
  if (queued.length === 1) nextTask(flush);
};

const event = options.event;
options.event = (e: Event) => {
  flush();
  if (!handling) {
    handling = true;
    nextTask(() => (handling = false));
  }
  return event ? event(e) : e;
};

const debounce = options.debounceRendering;
options.debounceRendering = (render: () => void) =>
  (debounce ?? queueMicrotask)(() => {
    flush();
    render();
    if (handling) flush();
  });
