// Focus helpers shared by dialogs, menus and toolbars.

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]",
].join(",");

/** Whether an element is drawn (not hidden by display or a hidden ancestor). */
export function isVisible(el: Element): boolean {
  return el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";
}

/** The visible elements inside `root` that Tab can reach, in document order. */
export function focusableIn(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => {
    if (el.hasAttribute("tabindex") && el.tabIndex === -1) return false;
    if ((el as HTMLButtonElement).disabled) return false;
    return isVisible(el);
  });
}

/** Whether focus is "loose": on nothing, on the body, or inside `inside`. */
export function focusIsLoose(inside: Element | null): boolean {
  const active = document.activeElement;
  return !active || active === document.body || (inside !== null && inside.contains(active));
}

/** Focuses without scrolling. */
export function focusQuietly(el: HTMLElement | null | undefined): void {
  el?.focus({ preventScroll: true });
}
