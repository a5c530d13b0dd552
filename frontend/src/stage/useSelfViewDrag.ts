// Dragging the floating self view to another corner: the offset follows the pointer once it has moved
// past a small threshold; on release the view goes to the corner nearest to where it was dropped and
// glides there from the drop point.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { DRAG_THRESHOLD_PX, cornerOf, selfViewRect, type Corner, type Rect } from "./layout";

export interface SelfViewDrag {
  startX: number;
  startY: number;
  dx: number;
  dy: number;
  moving: boolean;
}

/**
 * The drag of the self view in a stage `W` × `H` whose self view sits at `corner`. `drag` is the drag
 * in progress, `settle` the offset the view glides back from after a drop (for two frames), `start`
 * the pointer-down handler.
 */
export function useSelfViewDrag(W: number, H: number, corner: Corner, setCorner: (c: Corner) => void) {
  const [drag, setDrag] = useState<SelfViewDrag | null>(null);
  const [settle, setSettle] = useState<{ dx: number; dy: number } | null>(null);
  const current = useRef(drag);
  current.current = drag;

  const start = useCallback((e: ReactPointerEvent<HTMLElement>) => {
    setDrag({ startX: e.clientX, startY: e.clientY, dx: 0, dy: 0, moving: false });
  }, []);

  const dragging = drag !== null;
  useEffect(() => {
    if (!dragging) return;
    const move = (e: PointerEvent) => {
      const d = current.current!;
      const dx = e.clientX - d.startX;
      const dy = e.clientY - d.startY;
      if (!d.moving && Math.hypot(dx, dy) < DRAG_THRESHOLD_PX) return;
      setDrag({ ...d, dx, dy, moving: true });
    };
    const up = () => {
      const d = current.current!;
      setDrag(null);
      if (!d.moving) return;
      const from = selfViewRect(W, H, corner);
      const dropped: Rect = { ...from, x: from.x + d.dx, y: from.y + d.dy };
      const next = cornerOf(dropped, W, H);
      const to = selfViewRect(W, H, next);
      setCorner(next);
      setSettle({ dx: dropped.x - to.x, dy: dropped.y - to.y });
      requestAnimationFrame(() => requestAnimationFrame(() => setSettle(null)));
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
    };
  }, [dragging, W, H, corner, setCorner]);

  return { drag, settle, start };
}
