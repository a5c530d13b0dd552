// A fenced code block: monospace, wrapped, with a copy button in its corner.
import { useEffect, useRef, useState } from "react";
import { Check, Copy } from "lucide-react";

const COPIED_MS = 1200;

export function CodeBlock({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => clearTimeout(timer.current ?? undefined), []);
  const copy = () => {
    navigator.clipboard.writeText(text).then(
      () => {
        setCopied(true);
        clearTimeout(timer.current ?? undefined);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      () => {},
    );
  };
  return (
    <div className="group/code relative my-1 max-w-full rounded-md border border-line bg-hover">
      <pre className="scroll-thin overflow-x-auto px-3 py-2 font-mono text-[0.85em] break-words whitespace-pre-wrap">{text}</pre>
      <button
        type="button"
        aria-label="Copy code"
        title="Copy code"
        onClick={copy}
        data-copied={copied || undefined}
        className="absolute top-1 right-1 inline-flex size-7 items-center justify-center rounded-md bg-raised text-muted opacity-0 transition-opacity group-hover/code:opacity-100 hover:text-fg focus-visible:opacity-100"
      >
        {copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
      </button>
    </div>
  );
}
