// Whether the compact window is open, from the shell's "compactMode" events (false until the first).
import { useEffect, useState } from "react";
import { transport } from "../bridge";

export function useCompactOpen(): boolean {
  const [open, setOpen] = useState(false);
  useEffect(() => transport.onCompactMode(setOpen), []);
  return open;
}
