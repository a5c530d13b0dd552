// Moving the focus along the strip of small tiles with the arrow keys: Up and Down on a right strip,
// Left and Right on a bottom strip, without wrapping.
import type { StageLayout } from "./layout";

/** The keys of the shown strip tiles in focus mode, in their order along the strip. */
export function stripOrder(layout: Pick<StageLayout, "mode" | "tiles" | "strip">, focus: string | null): string[] {
  if (layout.mode !== "focus" || !layout.strip) return [];
  const along = layout.strip.side === "right" ? (t: { rect: { y: number } }) => t.rect.y : (t: { rect: { x: number } }) => t.rect.x;
  return layout.tiles
    .filter((t) => t.key !== focus && !t.floating && !t.hidden)
    .sort((a, b) => along(a) - along(b))
    .map((t) => t.key);
}

/** The strip tile the key moves the focus to from `current`, or null when it moves nowhere. */
export function stripStep(order: readonly string[], side: "right" | "bottom", current: string, key: string): string | null {
  const back = side === "right" ? "ArrowUp" : "ArrowLeft";
  const forward = side === "right" ? "ArrowDown" : "ArrowRight";
  if (key !== back && key !== forward) return null;
  const i = order.indexOf(current);
  if (i < 0) return null;
  return order[i + (key === forward ? 1 : -1)] ?? null;
}
