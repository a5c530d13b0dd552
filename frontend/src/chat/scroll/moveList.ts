// The scroll machine's effects that move the list, carried out on the scrolling element: to the
// bottom, to the divider, to a line, back under a history anchor, to a jumped line with its highlight.
import type { LineAt, ScrollEffect } from "./machine";
import { DIVIDER_OFFSET_PX, HIGHLIGHT_MS } from "./rules";

import { contentHeight, lineIn, offsetIn } from "./measure";

// Scrolls `el` so that the line `at.id` stands `at.offset` px below the list's top; false when the line
// is not drawn.
function keepLineAt(el: HTMLElement, at: LineAt): boolean {
  const node = lineIn(el, at.id);
  if (node) el.scrollTop += offsetIn(node, el) - at.offset;
  return node != null;
}

/**
 * Carries out `e` on the list `el` when it is an effect that moves the list; `smooth` is the
 * behaviour of a smooth scroll (plain "auto" under reduced motion). Other effects are left alone.
 */
export function moveList(el: HTMLElement, e: ScrollEffect, smooth: ScrollBehavior): void {
  switch (e.kind) {
    case "toBottom":
      if (e.smooth) el.scrollTo({ top: el.scrollHeight, behavior: smooth });
      else el.scrollTop = el.scrollHeight;
      break;
    case "stopScroll":
      el.scrollTo({ top: el.scrollTop, behavior: "instant" });
      break;
    case "toUnread": {
      const row = el.querySelector("[data-new-row]");
      const top = row ? el.scrollTop + offsetIn(row, el) - DIVIDER_OFFSET_PX : 0;
      el.scrollTo({ top, behavior: smooth });
      break;
    }
    case "toDivider": {
      const row = el.querySelector("[data-new-row]");
      if (row) el.scrollTop += offsetIn(row, el) - DIVIDER_OFFSET_PX;
      break;
    }
    case "toLine":
      keepLineAt(el, e.line);
      break;
    case "keepOlder": {
      // The first line on screen stays where it was; rows above it that come or go (the loading
      // row) would throw off a height difference.
      if (!e.anchor.line || !keepLineAt(el, e.anchor.line))
        el.scrollTop = contentHeight(el) - e.anchor.height + e.anchor.top;
      break;
    }
    case "keepNewer":
      keepLineAt(el, e.anchor);
      break;
    case "centre": {
      const node = lineIn(el, e.id);
      if (!node) break;
      el.scrollTop += offsetIn(node, el) - (el.clientHeight - node.offsetHeight) / 2;
      node.dataset.highlight = "";
      const stamp = String(e.seq);
      node.dataset.highlightSeq = stamp;
      setTimeout(() => {
        if (node.dataset.highlightSeq === stamp) delete node.dataset.highlight;
      }, HIGHLIGHT_MS);
      break;
    }
  }
}
