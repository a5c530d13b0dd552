// The channel topic in the page header: a text button, or an icon button when less than 120 px are
// free for it, that toggles a popover with the topic's text and its bare links.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Info } from "lucide-react";
import { topicLinks } from "../format/links";
import { transport } from "../bridge";
import { cx } from "../kit";

const MIN_TEXT_PX = 120;
const SEPARATOR_PX = 17;

export function TopicButton({ channelId, name, topic }: { channelId: number; name: string; topic: string }) {
  const box = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const pop = useRef<HTMLDivElement>(null);
  const [iconOnly, setIconOnly] = useState(false);
  const [open, setOpen] = useState(false);

  // The choice between text and icon is made again whenever the space changes.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const decide = () => setIconOnly(el.clientWidth - SEPARATOR_PX < MIN_TEXT_PX);
    decide();
    if (typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(decide);
    watch.observe(el);
    return () => watch.disconnect();
  }, []);

  // Another channel closes the popover.
  useEffect(() => setOpen(false), [channelId]);

  useEffect(() => {
    if (!open) return;
    const outside = (e: PointerEvent) => {
      const t = e.target as Node;
      if (!pop.current?.contains(t) && !button.current?.contains(t)) setOpen(false);
    };
    const escape = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      setOpen(false);
      button.current?.focus();
    };
    document.addEventListener("pointerdown", outside, true);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("pointerdown", outside, true);
      document.removeEventListener("keydown", escape);
    };
  }, [open]);

  const label = `Topic: ${topic}`;
  return (
    <div ref={box} className="relative flex min-w-0 flex-1 items-center" data-topic>
      <span className="mx-2 h-4 w-px shrink-0 bg-line" aria-hidden />
      <button
        ref={button}
        type="button"
        aria-label={label}
        aria-expanded={open}
        title={topic}
        onClick={() => setOpen((o) => !o)}
        className={cx(
          "min-w-0 truncate rounded-md text-sm text-muted outline-none hover:text-fg focus-visible:ring-2 focus-visible:ring-accent/60",
          iconOnly ? "flex size-7 shrink-0 items-center justify-center" : "px-1 py-0.5 text-left",
        )}
        data-topic-button={iconOnly ? "icon" : "text"}
      >
        {iconOnly ? <Info size={15} aria-hidden /> : topic}
      </button>
      {open && (
        <div
          ref={pop}
          role="dialog"
          aria-label={`Topic of #${name}`}
          data-floating
          className="absolute top-full left-2 z-40 mt-2 rounded-lg border border-line bg-raised p-3 shadow-lg"
          style={{ width: "max-content", maxWidth: `min(420px, calc(100vw - 48px))` }}
        >
          <p className="mb-1 text-2xs font-semibold text-faint">#{name}</p>
          <p className="text-sm break-words whitespace-pre-wrap text-fg">
            {topicLinks(topic).map((p, k) =>
              p.type === "text" ? (
                <span key={k}>{p.text}</span>
              ) : (
                <a
                  key={k}
                  href={p.href}
                  className="underline"
                  onClick={(e) => {
                    e.preventDefault();
                    transport.openLink(p.href);
                  }}
                >
                  {p.href}
                </a>
              ),
            )}
          </p>
        </div>
      )}
    </div>
  );
}
