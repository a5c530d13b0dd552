import { Loader2 } from "lucide-react";

/** A small turning spinner. */
export function Spinner({ size = 18, className }: { size?: number; className?: string }) {
  return <Loader2 size={size} aria-hidden className={`animate-spin ${className ?? ""}`} />;
}
