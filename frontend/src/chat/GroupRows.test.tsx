// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/react";
import { afterEach, expect, test } from "vitest";
import { buildRows, groupLines } from "../chatmodel/grouping";
import { chatLine } from "../test/chat-line";
import { installDemoTransport } from "../test/demo-transport";
import type { ChatView } from "../store/view";
import { Rows, type RowsProps } from "./GroupRows";
import { LineActionsContext, type LineActions } from "./MessageLine";
import { drawnRows, type DrawFrom } from "./scroll/drawn";

installDemoTransport();
afterEach(cleanup);

const noop = () => {};
const actions: LineActions = { openMenu: noop, togglePicker: noop, confirmDelete: noop, cancelDelete: noop, deleteNow: noop, reply: noop, edit: noop, react: noop, author: noop, contentLoaded: noop };
const people = [{ id: 7, name: "Halvo" }] as unknown as RowsProps["people"];

/** One author's lines 1..n, two a second. */
const lines = Array.from({ length: 400 }, (_, k) => chatLine(k + 1, { person: 7, tsMs: 1_000_000 + k * 500 }));

function listOf(chat: ChatView[], from: DrawFrom) {
  const part = drawnRows(buildRows(groupLines(chat, null), null), chat, from);
  const props: RowsProps = {
    rows: part.rows,
    variant: "page",
    on: true,
    canMark: false,
    people,
    me: null,
    downloads: [],
    previewMaxBytes: 0,
    textChannel: true,
    editingId: null,
    menuId: null,
    pickerId: null,
    confirmId: null,
    firstUnread: null,
    drawFrom: from,
  };
  return (
    <LineActionsContext.Provider value={actions}>
      <Rows {...props} />
    </LineActionsContext.Provider>
  );
}

const lineNodes = (root: HTMLElement) => new Map([...root.querySelectorAll<HTMLElement>("[data-line]")].map((n) => [Number(n.dataset.line), n]));

test("a new line of a long group adds its own node and leaves the group's other lines alone", () => {
  const { container, rerender } = render(listOf(lines.slice(0, 150), null));
  const before = lineNodes(container);
  const changed: Node[] = [];
  const watch = new MutationObserver((records) => records.forEach((r) => changed.push(r.target)));
  watch.observe(container, { subtree: true, childList: true, attributes: true, characterData: true });
  rerender(listOf(lines.slice(0, 151), null));
  watch.takeRecords().forEach((r) => changed.push(r.target));
  watch.disconnect();
  const group = container.querySelector("[data-group]")!;
  expect(changed.every((n) => n === group)).toBe(true);
  const after = lineNodes(container);
  expect(after.size).toBe(151);
  for (const [id, node] of before) expect(after.get(id)).toBe(node);
});

test("a group drawn from a later line keeps the nodes of the lines it still draws, its first drawn line heading it", () => {
  const { container, rerender } = render(listOf(lines, 201));
  const before = lineNodes(container);
  expect(container.querySelectorAll("[aria-label=\"Halvo's profile\"]")).toHaveLength(1);
  expect(before.get(201)!.querySelector("[aria-label=\"Halvo's profile\"]")).not.toBeNull();

  rerender(listOf(lines, 301));
  const after = lineNodes(container);
  expect([...after.keys()]).toEqual(lines.slice(300).map((l) => l.id));
  for (const [id, node] of after) expect(node).toBe(before.get(id));
  const heads = container.querySelectorAll("[aria-label=\"Halvo's profile\"]");
  expect(heads).toHaveLength(1);
  expect(after.get(301)!.contains(heads[0])).toBe(true);
});
