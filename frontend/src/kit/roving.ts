// Roving focus in a toolbar: one tab stop, arrow keys move between its buttons.
import { useEffect, type RefObject } from "react";
import { isVisible } from "./focus";

function buttonsOf(bar: HTMLElement): HTMLButtonElement[] {
  return [...bar.querySelectorAll("button")].filter((b) => !b.disabled && isVisible(b));
}

/**
 * Makes the toolbar in `ref` a single tab stop: the button that last had focus (or the first) is in
 * the tab order; Right/Left move to the next/previous button, wrapping; Home/End to the first/last.
 */
export function useRovingFocus(ref: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const bar = ref.current;
    if (!bar) return;
    let last: HTMLButtonElement | null = null;

    const update = () => {
      const buttons = buttonsOf(bar);
      const current = last && buttons.includes(last) ? last : (buttons[0] ?? null);
      for (const b of bar.querySelectorAll("button")) {
        const want = b === current ? "0" : "-1";
        if (b.getAttribute("tabindex") !== want) b.setAttribute("tabindex", want);
      }
    };

    const focusIn = (e: FocusEvent) => {
      const target = e.target as HTMLElement;
      if (target instanceof HTMLButtonElement && bar.contains(target)) {
        last = target;
        update();
      }
    };

    const keyDown = (e: KeyboardEvent) => {
      if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
      const buttons = buttonsOf(bar);
      const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
      if (at < 0) return;
      let next: number;
      switch (e.key) {
        case "ArrowRight":
          next = (at + 1) % buttons.length;
          break;
        case "ArrowLeft":
          next = (at - 1 + buttons.length) % buttons.length;
          break;
        case "Home":
          next = 0;
          break;
        case "End":
          next = buttons.length - 1;
          break;
        default:
          return;
      }
      e.preventDefault();
      buttons[next].focus();
    };

    const observer = new MutationObserver(update);
    observer.observe(bar, { subtree: true, childList: true, attributes: true, attributeFilter: ["disabled", "hidden", "style", "class"] });
    bar.addEventListener("focusin", focusIn);
    bar.addEventListener("keydown", keyDown);
    update();
    return () => {
      observer.disconnect();
      bar.removeEventListener("focusin", focusIn);
      bar.removeEventListener("keydown", keyDown);
    };
  }, [ref]);
}
