// The box that replaces a message's text while the user edits it: its mentions stay mentions, Enter
// saves (an unchanged text only cancels), Escape cancels; keys never reach the list.
import { useLayoutEffect, useRef, useState } from "react";
import { toDisplay, toWire } from "../chatmodel/mentions";
import { cx } from "../kit";
import { dispatch, useView } from "../store/store";
import type { ChatView } from "../store/view";
import { fitHeight } from "./fitHeight";
import { charactersLeft, lengthRefusal } from "./composer";
import { pageEvents } from "../events/pageEvents";

export function EditBox({ line }: { line: ChatView }) {
  const view = useView();
  const stored = view.chatEditing?.text ?? line.text;
  const [start] = useState(() => toDisplay(stored, view.people));
  const [text, setText] = useState(start.text);
  const box = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
    el.scrollIntoView?.({ block: "nearest" });
  }, []);
  useLayoutEffect(() => fitHeight(box.current), [text]);

  const wire = toWire(text, start.tokens).trim();
  const length = [...wire].length;
  const canSave = length <= view.chatMaxChars && (wire !== "" || line.files.length > 0);
  const left = charactersLeft(length, view.chatMaxChars);
  const tooLong = lengthRefusal(length, view.chatMaxChars);
  const cancel = () => {
    dispatch({ type: "cancelEdit" });
    pageEvents.emit("focusComposer");
  };
  const save = () => {
    if (!canSave) return;
    if (wire === stored.trim()) cancel();
    else dispatch({ type: "sendChat", text: wire });
  };

  return (
    <div className="mt-0.5" data-edit-box>
      <textarea
        ref={box}
        rows={1}
        aria-label="Edit message"
        value={text}
        onChange={(e) => setText(e.currentTarget.value)}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.nativeEvent.isComposing) return;
          if (e.key === "Enter" && !e.shiftKey) {
            e.preventDefault();
            save();
          } else if (e.key === "Escape") {
            e.preventDefault();
            cancel();
          }
        }}
        className="block max-h-[40vh] w-full resize-none rounded-md border border-line bg-raised px-2 py-1.5 text-base text-fg outline-none focus:border-accent"
      />
      <div className="mt-0.5 flex items-center gap-1 text-2xs text-faint">
        <span>
          Esc to{" "}
          <button type="button" className="text-accent hover:underline" onClick={cancel}>
            cancel
          </button>{" "}
          · Enter to{" "}
          <button type="button" disabled={!canSave} className="text-accent hover:underline disabled:opacity-50" onClick={save}>
            save
          </button>
        </span>
        {tooLong && (
          <span role="status" className="ml-auto font-semibold text-danger" data-too-long>
            {tooLong}
          </span>
        )}
        {left !== null && <span className={cx("tabular-nums", !tooLong && "ml-auto", left < 0 && "font-semibold text-danger")}>{left}</span>}
      </div>
    </div>
  );
}
