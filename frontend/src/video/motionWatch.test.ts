// @vitest-environment jsdom
import { expect, test } from "vitest";
import { watchMotion, type MotionEvent } from "./motionWatch";

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

test("each subscriber gets the changes of the tree it asked for, whatever the others ask, until it leaves", async () => {
  const root = document.documentElement;
  const child = document.body.appendChild(document.createElement("div"));
  const seen: Record<string, string[]> = { theme: [], tree: [] };
  const log = (name: string) => (e: MotionEvent) => {
    if (e.type === "tree") seen[name].push(...e.records.map((r) => (r.type === "childList" ? "child" : `${r.target === root ? "root" : "below"} ${r.attributeName}`)));
    else seen[name].push(e.type);
  };
  const stopTheme = watchMotion(document, { tree: { subtree: false, childList: false, attributes: ["data-theme"] }, on: log("theme") });
  const stopTree = watchMotion(document, { tree: { subtree: true, childList: true, attributes: ["style"] }, on: log("tree") });

  root.setAttribute("data-theme", "dark");
  child.setAttribute("data-theme", "dark");
  child.style.left = "3px";
  root.style.top = "1px";
  child.appendChild(document.createElement("span"));
  document.dispatchEvent(new Event("scroll"));
  await flush();
  // Events come at once; the tree's changes once the changes are done.
  expect(seen.theme).toEqual(["scroll", "root data-theme"]);
  expect(seen.tree).toEqual(["scroll", "below style", "root style", "child"]);

  // The one that watched below the root leaves: those changes are no longer observed at all.
  stopTree();
  seen.theme = [];
  seen.tree = [];
  child.style.left = "4px";
  root.setAttribute("data-theme", "light");
  await flush();
  expect(seen).toEqual({ theme: ["root data-theme"], tree: [] });
  stopTheme();
  child.remove();
});
