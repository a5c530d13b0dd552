// The React interface the page is written against, drawn by preact/compat: the bundler and the test
// runner resolve "react", "react-dom" and the JSX runtime to this folder. It adds what the page and
// its tests rely on that compat lacks: a text field's onChange that also answers the "change" event,
// `autoFocus` on elements added after the page loaded, effects in the task after their commit, and a
// Profiler that reports its subtree's commits.
import "./textChange.ts";
import "./autoFocus.ts";
import "./effects.ts";
export * from "preact/compat";
export { default } from "preact/compat";
export { Profiler } from "./profiler.ts";
