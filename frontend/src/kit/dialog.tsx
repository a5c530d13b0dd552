// Modal dialogs: a scrim over the window and a panel that traps focus, answers Escape only while it is
// the topmost dialog, and gives focus back when it closes. Render it inside AnimatePresence so it can
// leave with its exit animation.
import { useEffect, useLayoutEffect, useRef, type KeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { m, useIsPresent } from "motion/react";
import { cx } from "./cx";
import { focusIsLoose, focusQuietly, focusableIn } from "./focus";
import { durations, springs } from "./motion";

interface StackEntry {
  close: () => void;
}

/** The dialogs that are open and not leaving, in opening order. */
const stack: StackEntry[] = [];
let escapeInstalled = false;

function onEscape(e: globalThis.KeyboardEvent): void {
  if (e.key !== "Escape" || stack.length === 0) return;
  e.preventDefault();
  stack[stack.length - 1].close();
}

/** How many dialogs are open and not leaving. */
export function openDialogCount(): number {
  return stack.length;
}

export interface DialogProps {
  /** The accessible name of the dialog. */
  label: string;
  onClose: () => void;
  /** Where focus goes back to; by default the element that had focus when the dialog opened. */
  returnFocus?: HTMLElement | null;
  /** Sits near the top (14 % down) instead of centred. */
  top?: boolean;
  /** The stacking level (z-index). */
  level?: number;
  className?: string;
  children: ReactNode;
}

export function Dialog({ label, onClose, returnFocus, top = false, level = 50, className, children }: DialogProps) {
  const present = useIsPresent();
  const panel = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const remembered = useRef<HTMLElement | null>(null);
  if (remembered.current === null) {
    remembered.current = returnFocus ?? (document.activeElement instanceof HTMLElement ? document.activeElement : null);
  }

  const giveBack = () => {
    const el = remembered.current;
    if (el && el.isConnected && focusIsLoose(panel.current)) focusQuietly(el);
  };

  // On the stack while present and not leaving.
  useEffect(() => {
    if (!present) return;
    if (!escapeInstalled) {
      document.addEventListener("keydown", onEscape);
      escapeInstalled = true;
    }
    const entry: StackEntry = { close: () => closeRef.current() };
    stack.push(entry);
    return () => {
      const at = stack.indexOf(entry);
      if (at >= 0) stack.splice(at, 1);
    };
  }, [present]);

  // Take focus when opening, unless it is already inside.
  useLayoutEffect(() => {
    const p = panel.current;
    if (p && !p.contains(document.activeElement)) focusQuietly(p);
  }, []);

  // Give focus back when it starts leaving, and again when it is removed.
  useEffect(() => {
    if (!present) giveBack();
  }, [present]);
  useEffect(() => () => giveBack(), []);

  const trap = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "Tab" || !panel.current) return;
    const items = focusableIn(panel.current);
    if (items.length === 0) {
      e.preventDefault();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    const active = document.activeElement;
    if (e.shiftKey && (active === first || active === panel.current)) {
      e.preventDefault();
      focusQuietly(last);
    } else if (!e.shiftKey && active === last) {
      e.preventDefault();
      focusQuietly(first);
    }
  };

  const from = top ? { y: -12, scale: 0.97 } : { y: 30, scale: 0.97 };
  const to = top ? { y: -8, scale: 0.98 } : { y: 20, scale: 0.98 };

  return createPortal(
    <m.div
      className={cx("fixed inset-0 flex justify-center p-4", top ? "items-start" : "items-center")}
      style={{
        zIndex: level,
        paddingTop: top ? "14vh" : "max(16px, calc(var(--titlebar-h) + 8px))",
      }}
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      exit={{ opacity: 0 }}
      transition={{ duration: durations.fast }}
      data-dialog={label}
      data-floating
    >
      <div className="absolute inset-0 bg-scrim" onClick={() => closeRef.current()} aria-hidden data-scrim />
      <m.div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        onKeyDown={trap}
        initial={{ opacity: 0, ...from }}
        animate={{ opacity: 1, y: 0, scale: 1 }}
        exit={{ opacity: 0, ...to }}
        transition={springs.panel}
        className={cx(
          "scroll-thin relative max-h-full overflow-auto rounded-lg border border-line bg-raised shadow-float outline-none",
          className,
        )}
      >
        {children}
      </m.div>
    </m.div>,
    document.body,
  );
}
