// @vitest-environment jsdom
import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { MemoryStorage } from "../test/memory-storage";
import { EmojiPicker } from "../emoji/EmojiPicker";
import { InlinePicture, PreviewCard } from "./attachments";
import { installDemoTransport } from "../test/demo-transport";

installDemoTransport();

beforeEach(() => vi.stubGlobal("localStorage", new MemoryStorage()));
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

test("a picture that fails to load becomes its file card; a preview's failed image is hidden", () => {
  const file = { id: 9001, name: "sunset.png", size: 812_345, mime: "image/png" };
  const { container } = render(<InlinePicture file={file} downloads={[]} />);
  expect(container.querySelector("[data-picture='9001']")?.getAttribute("title")).toBe("sunset.png · 793 KB — open full size");
  fireEvent.error(container.querySelector("img")!);
  expect(container.querySelector("[data-picture]")).toBeNull();
  expect(container.querySelector("[data-file-card='9001']")?.textContent).toContain("sunset.png793 KB");

  const preview = { url: "https://v.example/w", title: "T", description: "D", siteName: "S", image: 9003 };
  const card = render(<PreviewCard preview={preview} />).container;
  fireEvent.error(card.querySelector("img")!);
  expect(card.querySelector("img")).toBeNull();
  expect(card.textContent).toBe("STD");
});

test.each([
  ["table emoji only", JSON.stringify(["🦀", "🔥", "😄"]), ["🔥", "😄"]],
  ["not JSON", "[oops", []],
  ["not strings", JSON.stringify([1, 2]), []],
])("the picker's recent row: %s", (_, stored, want) => {
  localStorage.setItem("dovrin.emojiRecent", stored);
  const { container } = render(<EmojiPicker onPick={() => {}} onClose={() => {}} />);
  const row = container.querySelector("[role=group][aria-label=Recent]");
  expect(row ? [...row.querySelectorAll<HTMLElement>("[data-emoji]")].map((b) => b.dataset.emoji) : []).toEqual(want);
  expect(container.textContent).toContain("Emoji · or type :name");
});

test("picking stores the recent list and hands the emoji over", () => {
  const picked: string[] = [];
  const { container, getByLabelText } = render(<EmojiPicker anchor={{ left: 0, right: 300, top: 0, bottom: 20 }} reacted={["👍"]} onPick={(e) => picked.push(e)} onClose={() => {}} label="Add reaction" />);
  const input = getByLabelText("Find emoji") as HTMLInputElement;
  fireEvent.change(input, { target: { value: "thumbs up" } });
  expect(document.body.textContent).toContain("No emoji named “thumbs up”.");
  fireEvent.change(input, { target: { value: " :ROCKET: " } });
  expect(document.body.textContent).toContain("1 found");
  fireEvent.keyDown(input, { key: "Enter" });
  expect(picked).toEqual(["🚀"]);
  expect(localStorage.getItem("dovrin.emojiRecent")).toBe('["🚀"]');
  fireEvent.change(input, { target: { value: "" } });
  const thumbs = document.body.querySelector<HTMLElement>("[data-emoji='👍']")!;
  expect([thumbs.title, thumbs.getAttribute("aria-pressed"), thumbs.getAttribute("aria-label")]).toEqual([":thumbsup: · yours, picking takes it back", "true", "thumbsup"]);
  expect(container).toBeDefined();
});
