// "react/jsx-runtime" on preact/compat, with the page's additions installed before any element is made.
import "./react.js";
export * from "preact/compat/jsx-runtime";
