// Context menus: a floating list of items placed inside the window at a point, with arrow-key
// movement (Tab walks through a menu that holds a slider), and the items, separators and headings
// inside it.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import { createPortal } from "react-dom";
import { m, useIsPresent } from "motion/react";
import { Check } from "lucide-react";
import { cx } from "./cx";
import { focusQuietly, isVisible } from "./focus";
import { popIn } from "./motion";

const MenuClose = createContext<() => void>(() => {});

/** Where a menu of this size opened at (x, y) goes in a window of this size. */
export function placeMenu(x: number, y: number, width: number, height: number, winWidth: number, winHeight: number) {
  const left = Math.max(8, Math.min(x, winWidth - width - 8));
  const top = y + height + 8 > winHeight ? Math.max(8, y - height) : y;
  return { left, top };
}

export interface ContextMenuProps {
  x: number;
  y: number;
  label: string;
  onClose: () => void;
  /** Where focus goes after closing with Escape or Tab; by default the element focused at opening. */
  returnFocus?: HTMLElement | null;
  width?: number;
  children: ReactNode;
}

const ITEM = '[role^="menuitem"]';

/** The items and controls of a menu that Tab reaches, in document order. */
function menuStops(root: Element): HTMLElement[] {
  const all = root.querySelectorAll<HTMLElement>(`${ITEM}, a[href], button, input, select, textarea`);
  return [...all].filter((el) => !(el as HTMLButtonElement).disabled && isVisible(el));
}

/** A floating menu at a point; render it inside AnimatePresence. */
export function ContextMenu({ x, y, label, onClose, returnFocus, width = 220, children }: ContextMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const remembered = useRef<HTMLElement | null>(null);
  if (remembered.current === null) {
    remembered.current = returnFocus ?? (document.activeElement instanceof HTMLElement ? document.activeElement : null);
  }

  useLayoutEffect(() => {
    const el = menu.current;
    if (!el) return;
    setPos(placeMenu(x, y, el.offsetWidth, el.offsetHeight, window.innerWidth, window.innerHeight));
  }, [x, y]);

  // The first item (or, in a menu without items, its first control) takes focus once the menu is
  // placed (and so visible).
  const placed = pos !== null;
  useEffect(() => {
    const el = menu.current;
    if (placed && el) focusQuietly(el.querySelector<HTMLElement>(ITEM) ?? menuStops(el)[0]);
  }, [placed]);

  // A menu's items may change while it is open (the people it lists move). When the focused item goes,
  // focus falls to the page's body, where the menu's keys no longer reach: the item now at its place
  // takes focus instead. Not while the menu is closing, which hands focus back to its opener.
  const present = useIsPresent();
  const focusedAt = useRef(0);
  useLayoutEffect(() => {
    const el = menu.current;
    if (!placed || !present || !el) return;
    const active = document.activeElement;
    if (active !== null && active !== document.body) return;
    const items = [...el.querySelectorAll<HTMLElement>(ITEM)];
    focusQuietly(items[Math.min(focusedAt.current, items.length - 1)] ?? menuStops(el)[0]);
  });

  useEffect(() => {
    const close = () => closeRef.current();
    const outside = (e: Event) => {
      if (!menu.current?.contains(e.target as Node)) close();
    };
    document.addEventListener("pointerdown", outside, true);
    document.addEventListener("wheel", outside, { capture: true, passive: true });
    window.addEventListener("resize", close);
    window.addEventListener("blur", close);
    return () => {
      document.removeEventListener("pointerdown", outside, true);
      document.removeEventListener("wheel", outside, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("blur", close);
    };
  }, []);

  const closeAndReturn = useCallback(() => {
    closeRef.current();
    focusQuietly(remembered.current?.isConnected ? remembered.current : null);
  }, []);

  const keys = (e: KeyboardEvent<HTMLDivElement>) => {
    const el = menu.current;
    if (!el) return;
    const active = document.activeElement as HTMLElement | null;
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      closeAndReturn();
      return;
    }
    if (e.key === "Tab") {
      e.preventDefault();
      e.stopPropagation();
      // A menu with a slider is a small panel: Tab walks through it. Any other menu closes.
      if (!el.querySelector('input[type="range"]')) {
        closeAndReturn();
        return;
      }
      const stops = menuStops(el);
      if (!stops.length) return;
      const at = stops.indexOf(active as HTMLElement);
      focusQuietly(stops[e.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : (at + 1) % stops.length]);
      return;
    }
    // Arrow keys, Home and End inside a field (the slider) belong to the field.
    if (active instanceof HTMLInputElement && el.contains(active)) return;
    const items = [...el.querySelectorAll<HTMLElement>(ITEM)];
    const at = items.indexOf(active as HTMLElement);
    let next: number;
    switch (e.key) {
      case "ArrowDown":
        next = (at + 1) % items.length;
        break;
      case "ArrowUp":
        next = at < 0 ? items.length - 1 : (at - 1 + items.length) % items.length;
        break;
      case "Home":
        next = 0;
        break;
      case "End":
        next = items.length - 1;
        break;
      default:
        return;
    }
    e.preventDefault();
    e.stopPropagation();
    if (items.length) focusQuietly(items[next]);
  };

  return createPortal(
    <MenuClose.Provider value={() => closeRef.current()}>
      <m.div
        ref={menu}
        role="menu"
        aria-label={label}
        data-floating
        onKeyDown={keys}
        onFocus={(e) => {
          const at = [...e.currentTarget.querySelectorAll(ITEM)].indexOf(e.target);
          if (at >= 0) focusedAt.current = at;
        }}
        onContextMenu={(e) => e.preventDefault()}
        {...popIn}
        style={{
          position: "fixed",
          zIndex: 65,
          width,
          left: pos?.left ?? x,
          top: pos?.top ?? y,
          maxHeight: "calc(100vh - 16px)",
          visibility: pos ? "visible" : "hidden",
        }}
        className="scroll-thin overflow-auto rounded-md border border-line bg-raised p-1 shadow-float outline-none"
      >
        {children}
      </m.div>
    </MenuClose.Provider>,
    document.body,
  );
}

export interface MenuItemProps {
  icon?: ReactNode;
  /** Text on the right (a shortcut). */
  hint?: ReactNode;
  danger?: boolean;
  /** Makes it a radio item: the check mark shows only when checked. */
  checked?: boolean;
  title?: string;
  disabled?: boolean;
  onSelect: () => void;
  children: ReactNode;
}

/** An item of a context menu; runs its handler, then closes the menu. */
export function MenuItem({ icon, hint, danger, checked, title, disabled, onSelect, children }: MenuItemProps) {
  const close = useContext(MenuClose);
  const radio = checked !== undefined;
  return (
    <button
      type="button"
      role={radio ? "menuitemradio" : "menuitem"}
      aria-checked={radio ? checked : undefined}
      tabIndex={-1}
      title={title}
      disabled={disabled}
      onClick={() => {
        onSelect();
        close();
      }}
      onMouseMove={(e) => focusQuietly(e.currentTarget)}
      className={cx(
        "flex h-8 w-full items-center gap-2.5 rounded-sm px-2 text-left text-base outline-none",
        "hover:bg-hover focus:bg-hover disabled:opacity-50",
        danger ? "text-danger" : "text-fg",
      )}
    >
      {radio ? (
        <span className="inline-flex w-4 shrink-0 justify-center">{checked && <Check size={14} aria-hidden />}</span>
      ) : (
        icon && <span className={cx("inline-flex shrink-0", danger ? "text-danger" : "text-muted")}>{icon}</span>
      )}
      <span className="min-w-0 flex-1 truncate">{children}</span>
      {hint && <span className="shrink-0 text-xs text-faint">{hint}</span>}
    </button>
  );
}

/** A 1 px line between groups of items. */
export function MenuSeparator() {
  return <div role="separator" className="mx-1 my-1 h-px bg-line" />;
}

/** A small bold faint heading inside a menu. */
export function MenuHeading({ children }: { children: ReactNode }) {
  return <div className="px-2 pt-2 pb-1 text-2xs font-semibold tracking-wide text-faint uppercase">{children}</div>;
}

/** Menu-button state: a menu opened from a button does not reopen within 250 ms of closing. */
export function useMenuButton<T = { x: number; y: number }>(now: () => number = () => performance.now()) {
  const [at, setAt] = useState<T | null>(null);
  const closedAt = useRef(-Infinity);
  const open = useCallback(
    (where: T) => {
      if (now() - closedAt.current < 250) return;
      setAt(where);
    },
    [now],
  );
  const close = useCallback(() => {
    closedAt.current = now();
    setAt(null);
  }, [now]);
  return { at, open, close };
}
