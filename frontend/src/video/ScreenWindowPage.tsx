// The screen window's page: the watched screen in its pop-out form, filling the window. Inside the
// shell the page closes its own window once nothing is watched any more.
import { useEffect, useRef } from "react";
import { transport } from "../bridge";
import { useView } from "../store/store";
import { ScreenView } from "./ScreenView";

export function ScreenWindowPage() {
  const { watching } = useView();
  const last = useRef(watching);
  useEffect(() => {
    const was = last.current;
    last.current = watching;
    if (transport.can.popOut && was !== null && watching === null) transport.closeScreenPopout();
  }, [watching]);
  return (
    <div className="h-full w-full bg-bg p-3 text-fg" data-role="screen">
      {watching !== null && <ScreenView key={watching} userId={watching} popout />}
    </div>
  );
}
