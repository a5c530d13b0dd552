// Whether any element of the page is shown full screen.
import { useEffect, useState } from "react";

export function useFullscreen(): boolean {
  const [full, setFull] = useState(() => typeof document !== "undefined" && document.fullscreenElement !== null);
  useEffect(() => {
    const sync = () => setFull(document.fullscreenElement !== null);
    document.addEventListener("fullscreenchange", sync);
    return () => document.removeEventListener("fullscreenchange", sync);
  }, []);
  return full;
}
