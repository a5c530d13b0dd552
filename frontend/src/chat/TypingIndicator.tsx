// Who is typing in the open text channel, with three moving dots; screen readers hear it when typing
// starts, at most once in 5 s, and the announcement is cleared 3 s later.
import { useEffect, useRef, useState } from "react";
import { useView } from "../store/store";
import { typingLine, typingSentence } from "./composer";

const ANNOUNCE_GAP_MS = 5000;
const ANNOUNCE_FOR_MS = 3000;

export function TypingIndicator() {
  const view = useView();
  const line = typingLine(view.typing, view.people);
  const sentence = line ? typingSentence(line) : "";
  const [spoken, setSpoken] = useState("");
  const lastSpoken = useRef(-Infinity);
  const wasTyping = useRef(false);
  const clear = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(clear.current), []);
  useEffect(() => {
    const typing = sentence !== "";
    const starts = typing && !wasTyping.current;
    wasTyping.current = typing;
    if (!starts || performance.now() - lastSpoken.current < ANNOUNCE_GAP_MS) return;
    lastSpoken.current = performance.now();
    setSpoken(sentence);
    clearTimeout(clear.current);
    clear.current = setTimeout(() => setSpoken(""), ANNOUNCE_FOR_MS);
  }, [sentence]);
  return (
    <>
      {line && (
        <span className="typing-in flex min-w-0 items-center gap-1.5" data-typing aria-hidden>
          <span className="typing-dots flex gap-0.5">
            <span className="size-1 rounded-full bg-muted" />
            <span className="size-1 rounded-full bg-muted" />
            <span className="size-1 rounded-full bg-muted" />
          </span>
          <span className="truncate">
            {line.names.map((n, k) => (
              <span key={k}>
                {k > 0 && (k === line.names.length - 1 ? " and " : ", ")}
                <b className="text-muted">{n}</b>
              </span>
            ))}
            {line.rest}
          </span>
        </span>
      )}
      <span role="status" aria-live="polite" className="sr-only">
        {spoken}
      </span>
    </>
  );
}
