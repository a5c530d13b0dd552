// The toast stack at the top centre of the main page.
import { AnimatePresence } from "motion/react";
import { Check, CircleAlert, TriangleAlert, UserMinus, UserPlus } from "lucide-react";
import { Card, springs } from "../kit";
import type { Toast, ToastKind } from "./toasts";

const ICONS: Record<ToastKind, React.ReactNode> = {
  join: <UserPlus size={16} className="text-live" aria-hidden />,
  leave: <UserMinus size={16} className="text-faint" aria-hidden />,
  ok: <Check size={16} className="text-live" aria-hidden />,
  warn: <TriangleAlert size={16} className="text-warn" aria-hidden />,
  error: <CircleAlert size={16} className="text-danger" aria-hidden />,
};

export function Toasts({ toasts }: { toasts: Toast[] }) {
  return (
    <div
      role="status"
      aria-live="polite"
      data-floating
      aria-relevant="additions"
      className="pointer-events-none fixed left-1/2 z-30 flex w-[320px] -translate-x-1/2 flex-col gap-2"
      style={{ top: "calc(var(--titlebar-h) + 12px)" }}
    >
      <AnimatePresence initial={false}>
        {toasts.map((t) => (
          <Card
            key={t.id}
            layout
            initial={{ opacity: 0, y: -16, scale: 0.95 }}
            animate={{ opacity: 1, y: 0, scale: 1 }}
            exit={{ opacity: 0, y: -10, scale: 0.95 }}
            transition={springs.pop}
            className="pointer-events-auto flex items-center gap-2.5 px-3.5 py-2.5 text-sm"
            data-toast={t.kind}
          >
            {ICONS[t.kind]}
            <span className="min-w-0 flex-1">{t.text}</span>
          </Card>
        ))}
      </AnimatePresence>
    </div>
  );
}
