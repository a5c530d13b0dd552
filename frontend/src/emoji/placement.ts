// Where the reaction picker floats next to its anchor, inside the window.

export const PICKER_WIDTH = 296;
const MARGIN = 8;

export interface Anchor {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/** The picker's top-left corner: right-aligned to the anchor, below it when it fits, else above. */
export function placePicker(anchor: Anchor, height: number, winWidth: number, winHeight: number): { left: number; top: number } {
  const left = Math.max(MARGIN, Math.min(anchor.right - PICKER_WIDTH, winWidth - PICKER_WIDTH - MARGIN));
  const fitsBelow = anchor.bottom + height + MARGIN <= winHeight;
  const top = fitsBelow ? anchor.bottom + 4 : Math.max(MARGIN, anchor.top - height - 4);
  return { left, top };
}

/** The anchor of the picker opened with "+" on a focused line: near the line's top right. */
export function keyAnchor(line: { right: number; top: number }): Anchor {
  return { left: line.right - 40, right: line.right - 12, top: line.top - 16, bottom: line.top + 12 };
}

/** The anchor of the picker opened from the message menu at (x, y). */
export function menuAnchor(x: number, y: number): Anchor {
  return { left: x, right: x + 220, top: y, bottom: y };
}
