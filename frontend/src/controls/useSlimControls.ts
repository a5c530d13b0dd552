// Whether the call controls bar takes its slim form: it does when the width of its full form is more
// than the room its container leaves (the container's width less its right padding less 16 px). The
// full width is measured only while the bar is full, so it comes back once the room exceeds the width
// it had before it became slim.
import { useLayoutEffect, useRef, useState, type RefObject } from "react";

const SIDE_ROOM_PX = 16;

/** Whether a bar of natural width `natural` must be slim in a container of this width and right padding. */
export function needsSlim(natural: number, containerWidth: number, paddingRight: number): boolean {
  return natural > containerWidth - paddingRight - SIDE_ROOM_PX;
}

/**
 * Follows the bar (the element marked `data-call-controls`) inside `container`. `when` names the things
 * that change the bar's contents or the container's room (the call chat, the voice channel, the
 * connection, the screen, the open text channel); each change measures again.
 */
export function useSlimControls(container: RefObject<HTMLElement | null>, when: string): boolean {
  const [slim, setSlim] = useState(false);
  const slimNow = useRef(false);
  const natural = useRef(0);
  useLayoutEffect(() => {
    const box = container.current;
    if (!box) return;
    const bar = () => box.querySelector<HTMLElement>("[data-call-controls]");
    const measure = () => {
      const b = bar();
      if (!b) return;
      if (!slimNow.current) natural.current = b.offsetWidth;
      const next = needsSlim(natural.current, box.clientWidth, parseFloat(getComputedStyle(box).paddingRight) || 0);
      if (next !== slimNow.current) {
        slimNow.current = next;
        setSlim(next);
      }
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    const b = bar();
    if (b) observer.observe(b);
    return () => observer.disconnect();
  }, [container, when]);
  return slim;
}
