// "react-dom/client" on preact/compat, with the page's additions installed first.
import "./react.js";
export * from "preact/compat/client";
export { default } from "preact/compat/client";
