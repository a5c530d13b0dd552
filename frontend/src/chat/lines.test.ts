import { describe, expect, it } from "vitest";
import type { ChatView, FileView } from "../store/view";
import { downloadStatus, fileKind, fileSize, isInlinePicture, keyHints, lineFlags, menuEntries } from "./lines";

const line = (extra: Partial<ChatView> = {}): ChatView => ({
  id: 7,
  from: "Quenra",
  avatar: 2,
  person: 102,
  mine: false,
  previews: [],
  files: [],
  text: "hello",
  tsMs: 0,
  mentionsMe: false,
  reply: null,
  edited: false,
  deleted: false,
  ...extra,
});

describe("what a line offers", () => {
  it.each<[string, Partial<ChatView>, boolean, boolean, boolean, string[], string]>([
    ["someone else's line", {}, true, true, false, ["react", "reply", "copyText", "pin", "markUnread"], "R U +"],
    ["own line in own group", { mine: true, from: "Tavrin" }, true, true, true, ["react", "reply", "edit", "copyText", "pin", "delete"], "R E Delete +"],
    ["pinned with a link", { pinned: true, text: "see https://a.example" }, true, true, false, ["react", "reply", "copyText", "copyLink", "unpin", "markUnread"], "R U +"],
    ["files only", { text: "", files: [{ id: 1, name: "a", size: 1, mime: "x" }] }, true, true, false, ["react", "reply", "pin", "markUnread"], "R U +"],
    ["mail link only", { text: "[me](mailto:a@b.example)" }, true, true, false, ["react", "reply", "copyText", "pin", "markUnread"], "R U +"],
    ["without a person", { }, true, false, false, ["react", "reply", "copyText", "pin"], "R +"],
    ["call chat", {}, false, false, false, [], "R +"],
    ["deleted", { deleted: true, text: "" }, true, true, false, [], "R +"],
    ["notice", { id: 0, from: null }, true, true, false, [], "R +"],
  ])("%s", (_, extra, on, canMark, groupMine, entries, hints) => {
    const l = line(extra);
    const f = lineFlags(l, on, canMark, groupMine);
    expect(menuEntries(l, f)).toEqual(entries);
    expect(keyHints(f)).toBe(hints);
  });
});

describe("files", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [812_345, "793 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [2_400_000, "2.3 MB"],
  ])("size %d is %s", (n, want) => expect(fileSize(n)).toBe(want));

  it.each([
    ["image/svg+xml", "image"],
    ["video/mp4", "video"],
    ["audio/ogg", "audio"],
    ["application/zip", "archive"],
    ["application/x-tar", "archive"],
    ["application/x-7z-compressed", "archive"],
    ["application/pdf", "document"],
    ["text/plain", "document"],
    ["application/vnd.openxmlformats-officedocument.wordprocessingml.document", "document"],
    ["application/octet-stream", "file"],
  ])("%s is %s", (mime, want) => expect(fileKind(mime)).toBe(want));

  it("draws small pictures of the four types inline", () => {
    const f = (mime: string, size: number): FileView => ({ id: 1, name: "p", size, mime });
    const max = 8_388_608;
    expect([f("image/png", 1_000_000), f("image/webp", max), f("image/png", max + 1), f("image/svg+xml", 10), f("image/heic", 10)].map((x) => isInlinePicture(x, max))).toEqual([
      true,
      true,
      false,
      false,
      false,
    ]);
  });

  it("shows a download's progress, error, success or the size", () => {
    const file: FileView = { id: 9, name: "a.pdf", size: 2_400_000, mime: "application/pdf" };
    const d = (got: number, done = false, error: string | null = null) => ({ fileId: 9, got, size: 2_400_000, done, error });
    expect(downloadStatus(file, [])).toEqual({ kind: "idle", text: "2.3 MB" });
    expect(downloadStatus(file, [d(720_000)])).toEqual({ kind: "running", text: "30%" });
    expect(downloadStatus(file, [d(0, false, "disk full")])).toEqual({ kind: "failed", text: "disk full" });
    expect(downloadStatus(file, [d(0, false, "disk full"), d(100)])).toEqual({ kind: "running", text: "0%" });
    expect(downloadStatus(file, [d(2_400_000, true)])).toEqual({ kind: "done", text: "Saved to Downloads" });
    expect(downloadStatus({ ...file, size: 0 }, [{ ...d(0), size: 0 }])).toEqual({ kind: "running", text: "0%" });
  });
});
