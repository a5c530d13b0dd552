// "react" as the test runner resolves it: the page's renderer and the Profiler, which only tests draw,
// so that the shipped page carries neither it nor its hooks.
export * from "./react.js";
export { default } from "./react.js";
export { Profiler } from "./profiler.ts";
