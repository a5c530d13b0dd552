// The React interface the page is written against, drawn by preact/compat: the bundler and the test
// runner resolve "react", "react-dom" and the JSX runtime to this folder. It adds what the page and
// its tests rely on that compat lacks: effects in the task after their commit (effects.ts), a text
// field's onChange that also answers the "change" event (textChange.ts), `autoFocus` on elements added
// after the page loaded (autoFocus.ts) and, for the tests only, a Profiler that reports its subtree's
// commits (profiler.ts, which the test runner's "react" adds: testing.js).
//
// preact is pinned to one version (package.json) because these additions hang on its private names,
// checked against preact 11.3.0:
//   options.__c   the hook run once a commit is done (autoFocus, Profiler)
//   options.__r   the hook run before a component draws (Profiler)
//   vnode.__e     a vnode's element (autoFocus)
//   vnode.__      a vnode's parent; vnode.__c its component (Profiler)
// and on what its public options do: preact/hooks runs effects from `requestAnimationFrame` when it is
// set, `debounceRendering` queues each render, `event` sees every event before its handler, `vnode`
// and `diffed` see every element made and drawn. An upgrade: `npm install --save-exact preact@<version>`,
// `npx vitest run src/renderer` (then the page's tests), and the new version named here, which
// src/renderer/pin.test.ts holds to the one installed.
import "./textChange.ts";
import "./autoFocus.ts";
import "./effects.ts";
export * from "preact/compat";
export { default } from "preact/compat";
