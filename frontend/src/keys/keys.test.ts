import { describe, expect, test } from "vitest";
import { PushToTalk } from "./ptt";
import { anywhereTable, canEditMessage, messageKeyAction, messageTable, shortcutLabels } from "./shortcuts";
import { emptyView } from "../demo/initial-view";
import type { Action, ChatView, View } from "../store/view";

type Ev = { code: string; repeat?: boolean; ctrlKey?: boolean; altKey?: boolean; shiftKey?: boolean; metaKey?: boolean };

function rig(over: Partial<View>, focusedTag = "BODY") {
  const sent: string[] = [];
  let view: View = { ...emptyView(), screen: "main", transmit: "pushToTalk", ...over };
  const ptt = new PushToTalk({
    view: () => view,
    dispatch: (a: Action) => void sent.push(a.type),
    isMac: false,
    focused: () => ({ tagName: focusedTag, type: "text" }) as unknown as Element,
  });
  const ev = (e: Ev) => {
    let prevented = false;
    const event = { repeat: false, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...e, preventDefault: () => (prevented = true) };
    return { event: event as unknown as KeyboardEvent, prevented: () => prevented };
  };
  return {
    sent,
    ptt,
    setView: (v: Partial<View>) => (view = { ...view, ...v }),
    down(e: Ev) {
      const x = ev(e);
      ptt.keyDown(x.event);
      return x.prevented();
    },
    up(e: Ev) {
      ptt.keyUp(ev(e).event);
    },
  };
}

describe("push-to-talk in the window", () => {
  test("Space held sends one pttDown, its release one pttUp; auto-repeat sends nothing more", () => {
    const r = rig({});
    expect(r.down({ code: "Space" })).toBe(true);
    expect(r.down({ code: "Space", repeat: true })).toBe(true);
    expect(r.down({ code: "Space" })).toBe(true);
    r.up({ code: "Space" });
    r.up({ code: "Space" });
    expect(r.sent).toEqual(["pttDown", "pttUp"]);
  });

  test.each<[string, Partial<View>, string, Ev]>([
    ["not in push-to-talk mode", { transmit: "voiceActivity" }, "BODY", { code: "Space" }],
    ["not on the main screen", { screen: "voiceTest" }, "BODY", { code: "Space" }],
    ["in a text field", {}, "INPUT", { code: "Space" }],
    ["with the command key", {}, "BODY", { code: "Space", ctrlKey: true }],
    ["Space while a key is recorded", { pttKey: "F13" }, "BODY", { code: "Space" }],
    ["the recorded key with other modifiers", { pttKey: "Shift+F5" }, "BODY", { code: "F5", shiftKey: true, altKey: true }],
  ])("nothing is sent %s", (_, over, tag, e) => {
    const r = rig(over, tag);
    expect(r.down(e)).toBe(false);
    expect(r.sent).toEqual([]);
  });

  test("the recorded key talks even in a text field; releasing the modifier first keeps talking", () => {
    const r = rig({ pttKey: "Shift+F5" }, "TEXTAREA");
    expect(r.down({ code: "F5", shiftKey: true })).toBe(true);
    r.up({ code: "ShiftLeft" });
    expect(r.sent).toEqual(["pttDown"]);
    r.up({ code: "F5" });
    expect(r.sent).toEqual(["pttDown", "pttUp"]);
  });

  test("losing focus while held sends pttUp once; never a pttUp without a pttDown", () => {
    const r = rig({});
    r.ptt.release();
    r.up({ code: "Space" });
    expect(r.sent).toEqual([]);
    r.down({ code: "Space" });
    r.ptt.release();
    r.ptt.release();
    expect(r.sent).toEqual(["pttDown", "pttUp"]);
  });

  test("a change of the View's key applies at once", () => {
    const r = rig({});
    r.setView({ pttKey: "Alt+KeyT" });
    expect(r.down({ code: "KeyT", altKey: true })).toBe(true);
    r.up({ code: "KeyT" });
    expect(r.sent).toEqual(["pttDown", "pttUp"]);
  });
});

describe("message keys", () => {
  test.each<[string, boolean, boolean, boolean, string | null]>([
    ["r", false, false, false, "reply"],
    ["R", false, false, false, "reply"],
    ["+", false, false, false, "react"],
    ["e", true, false, false, "edit"],
    ["e", false, true, false, null],
    ["Delete", true, false, false, "delete"],
    ["Backspace", true, false, false, "delete"],
    ["Delete", false, true, false, null],
    ["u", false, true, false, "unread"],
    ["U", true, false, false, null],
    ["r", true, true, true, null],
    ["x", true, true, false, null],
    ["Enter", true, true, false, null],
  ])("%s (own %s, markable %s, disabled %s) is %s", (key, own, markable, disabled, want) =>
    expect(messageKeyAction(key, own, markable, disabled)).toBe(want),
  );

  test("canEditMessage", () => {
    const line: ChatView = {
      id: 5, from: "Tavrin", avatar: 1, mine: true, previews: [], files: [], text: "hi", tsMs: 0, mentionsMe: false,
      reply: null, edited: false, deleted: false,
    };
    expect(canEditMessage(line)).toBe(true);
    expect(canEditMessage({ ...line, id: 0 })).toBe(false);
    expect(canEditMessage({ ...line, mine: false })).toBe(false);
    expect(canEditMessage({ ...line, from: null })).toBe(false);
    expect(canEditMessage({ ...line, deleted: true })).toBe(false);
  });
});

test("shortcut labels and tables", () => {
  expect(shortcutLabels("Ctrl").mute).toBe("Ctrl⇧M");
  expect(shortcutLabels("⌘").settings).toBe("⌘,");
  const anywhere = anywhereTable("Ctrl");
  expect(anywhere).toHaveLength(12);
  expect(anywhere[7]).toEqual({ keys: "CtrlF", description: "Search messages" });
  expect(anywhere[11]).toEqual({ keys: "?", description: "Keyboard shortcuts (outside text fields)" });
  const msg = messageTable(false);
  expect(msg.map((r) => r.keys)).toEqual(["↑ / ↓", "R", "E", "+", "U", "Delete", "Menu or Shift F10", "End", "Esc", "↑"]);
  expect(messageTable(true)[6].keys).toBe("Menu or ⇧F10");
});
