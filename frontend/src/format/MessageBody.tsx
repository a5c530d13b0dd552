// Draws a message text from its parsed blocks as React elements only; links open through the
// transport and never navigate the page.
import { Fragment, memo, useMemo, type MouseEvent, type ReactNode } from "react";
import { transport } from "../bridge";
import { mentionName } from "../chatmodel/mentions";
import { cx } from "../kit";
import type { PersonView, U32 } from "../store/view";
import { hasBidiControls, ISOLATE, withoutDirectionFormatting } from "./bidi";
import { CodeBlock } from "./CodeBlock";
import { linkHost } from "./linkHost";
import { plainOf, type Block, type Piece } from "./pieces";
import { blocksOf } from "./snippet";

interface Names {
  people: readonly PersonView[];
  me: U32 | null;
  mine: boolean;
}

function openLink(e: MouseEvent, href: string) {
  e.preventDefault();
  e.stopPropagation();
  transport.openLink(href);
}

/** A link's pieces with the direction formatting taken out of their text. */
function inOrder(list: readonly Piece[]): Piece[] {
  return list.map((p) => {
    if (p.type === "text" || p.type === "code") return { ...p, text: withoutDirectionFormatting(p.text) };
    if (p.type === "b" || p.type === "i" || p.type === "s" || p.type === "link") return { ...p, children: inOrder(p.children) };
    return p;
  });
}

function Link({ href, masked, children, names }: { href: string; masked: boolean; children: Piece[]; names: Names }) {
  const showHost = masked && plainOf(children) !== href;
  const shown = withoutDirectionFormatting(href);
  return (
    <span className={ISOLATE}>
      <a
        href={href}
        title={shown}
        draggable={false}
        onClick={(e) => openLink(e, href)}
        onAuxClick={(e) => e.preventDefault()}
        className={cx("underline underline-offset-2 break-words", names.mine ? "decoration-fg/50" : "text-accent decoration-accent/50")}
      >
        {pieces(inOrder(children), names)}
      </a>
      {showHost && <span className="text-faint">{` (${withoutDirectionFormatting(linkHost(href))})`}</span>}
    </span>
  );
}

function Mention({ id, names }: { id: string; names: Names }) {
  const strong = id === "all" || (names.me !== null && id === String(names.me));
  return (
    <span
      data-mention={id}
      title={id === "all" ? "Everyone" : undefined}
      className={cx("rounded-sm px-0.5 font-semibold", strong ? "bg-accent/25 text-fg" : "bg-accent/10")}
    >
      @{mentionName(id, names.people)}
    </span>
  );
}

function pieces(list: readonly Piece[], names: Names): ReactNode[] {
  return list.map((p, k) => {
    switch (p.type) {
      case "text":
        return hasBidiControls(p.text) ? (
          <span key={k} className={ISOLATE} data-bidi-isolate>
            {p.text}
          </span>
        ) : (
          <Fragment key={k}>{p.text}</Fragment>
        );
      case "code":
        return (
          <code key={k} className="rounded-sm bg-hover px-1 font-mono text-[0.9em]">
            {p.text}
          </code>
        );
      case "b":
        return <strong key={k}>{pieces(p.children, names)}</strong>;
      case "i":
        return <em key={k}>{pieces(p.children, names)}</em>;
      case "s":
        return <s key={k}>{pieces(p.children, names)}</s>;
      case "mention":
        return <Mention key={k} id={p.id} names={names} />;
      case "link":
        return <Link key={k} href={p.href} masked={p.masked} names={names}>{p.children}</Link>;
    }
  });
}

function lines(list: readonly Piece[][], names: Names): ReactNode[] {
  return list.map((line, k) => (
    <Fragment key={k}>
      {k > 0 && <br />}
      {pieces(line, names)}
    </Fragment>
  ));
}

function BlockView({ block, names }: { block: Block; names: Names }) {
  switch (block.type) {
    case "p":
      return <p>{lines(block.lines, names)}</p>;
    case "quote":
      return <blockquote className="border-l-2 border-line-strong pl-2 text-muted">{lines(block.lines, names)}</blockquote>;
    case "code":
      return <CodeBlock text={block.text} />;
    case "ul":
      return (
        <ul className="list-disc pl-5">
          {block.items.map((item, k) => (
            <li key={k}>{pieces(item, names)}</li>
          ))}
        </ul>
      );
    case "ol":
      return (
        <ol className="list-decimal pl-6" start={block.start}>
          {block.items.map((item, k) => (
            <li key={k}>{pieces(item, names)}</li>
          ))}
        </ol>
      );
  }
}

export interface MessageBodyProps {
  text: string;
  /** The user's own message: only the colours change. */
  mine?: boolean;
  /** The people mentions are named from. */
  people: readonly PersonView[];
  /** The user's own person id (its mentions are tinted more strongly). */
  me: U32 | null;
}

/** A message text with its formatting; parsed again only when the text changes. */
export const MessageBody = memo(function MessageBody({ text, mine = false, people, me }: MessageBodyProps) {
  const blocks = useMemo(() => blocksOf(text), [text]);
  const names: Names = { people, me, mine };
  return (
    <div className="flex flex-col gap-1 break-words whitespace-pre-wrap [overflow-wrap:anywhere]" data-message-body>
      {blocks.map((b, k) => (
        <BlockView key={k} block={b} names={names} />
      ))}
    </div>
  );
});
