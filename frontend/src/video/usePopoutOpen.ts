// Whether the screen pop-out window is open, from the shell's "screenPopout" events (false until the first).
import { useEffect, useState } from "react";
import { transport } from "../bridge";

export function usePopoutOpen(): boolean {
  const [open, setOpen] = useState(false);
  useEffect(() => transport.onScreenPopout(setOpen), []);
  return open;
}
