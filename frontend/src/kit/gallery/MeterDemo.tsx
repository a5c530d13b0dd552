// The gallery's level meter, drawn by the levels ticker outside React's render like every meter.
import { useEffect, useMemo, useRef } from "react";
import { dbToLevel, makeSmoother } from "../../store/levels";
import { levelTicker, useLevelTicker } from "../../store/store";

/** How often the made-up level changes. */
export const METER_DEMO_MS = 50;

/**
 * A meter fed with made-up levels. They stay in the component: the page's level stream (the demo's
 * silence while not in a channel) keeps arriving in the gallery and must not overwrite them.
 */
export function MeterDemo() {
  const bar = useRef<HTMLDivElement>(null);
  const level = useRef(0);
  const smooth = useMemo(makeSmoother, []);
  useLevelTicker((dt) => {
    const shown = smooth(level.current, dt);
    if (bar.current) bar.current.style.transform = `scaleX(${shown})`;
    return smooth.moving;
  }, true);
  useEffect(() => {
    let t = 0;
    const id = setInterval(() => {
      t += 1;
      level.current = dbToLevel(-45 + 30 * Math.abs(Math.sin(t / 4)));
      levelTicker.start();
    }, METER_DEMO_MS);
    return () => clearInterval(id);
  }, []);
  return (
    <div className="h-2 w-full max-w-[420px] overflow-hidden rounded-full bg-active">
      <div ref={bar} data-testid="meter" className="h-full origin-left rounded-full bg-live" style={{ transform: "scaleX(0)" }} />
    </div>
  );
}
