import { Loader2 } from "lucide-react";

/** A small turning spinner; `still` draws it without turning (where any motion costs a whole redraw). */
export function Spinner({ size = 18, className, still = false }: { size?: number; className?: string; still?: boolean }) {
  return <Loader2 size={size} aria-hidden data-still={still || undefined} className={`${still ? "" : "animate-spin"} ${className ?? ""}`} />;
}
