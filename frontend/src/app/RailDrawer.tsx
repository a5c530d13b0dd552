// The channel rail as a drawer over the page in narrow windows: opened by the text channel page's
// "Channels" button, closed by Escape, a press beside it, or opening a channel from it.
import { pageEvents } from "../events/pageEvents";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { AnimatePresence, m } from "motion/react";
import { useView } from "../store/store";

/** Opens the rail drawer (when the window is narrow enough to have one). */
export function openRailDrawer(): void {
  pageEvents.emit("openRail");
}

export function RailDrawer({ children }: { children: ReactNode }) {
  const view = useView();
  const [open, setOpen] = useState(false);
  const back = useRef<HTMLElement | null>(null);
  const panel = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const show = () => {
      back.current = document.activeElement as HTMLElement | null;
      setOpen(true);
    };
    return pageEvents.on("openRail", show);
  }, []);
  // Opening a channel or the call closes the drawer.
  useEffect(() => setOpen(false), [view.openText, view.channel]);
  useEffect(() => {
    if (open) panel.current?.querySelector<HTMLElement>("button, [href]")?.focus();
  }, [open]);

  const close = () => {
    setOpen(false);
    if (back.current?.isConnected) back.current.focus();
  };
  return (
    <AnimatePresence>
      {open && (
        <div className="fixed inset-0 z-40 flex" data-rail-drawer data-floating onKeyDown={(e) => {
            if (e.key !== "Escape") return;
            e.stopPropagation();
            close();
          }}>
          <m.div className="absolute inset-0 bg-scrim" initial={{ opacity: 0 }} animate={{ opacity: 1 }} exit={{ opacity: 0 }} onPointerDown={close} />
          <m.div ref={panel} className="relative h-full shadow-xl" initial={{ x: -40, opacity: 0 }} animate={{ x: 0, opacity: 1 }} exit={{ x: -40, opacity: 0 }}>
            {children}
          </m.div>
        </div>
      )}
    </AnimatePresence>
  );
}
