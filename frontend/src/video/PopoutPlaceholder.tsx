// What the stage's screen tile holds while the screen window shows the picture.
import { PictureInPicture2, ScreenShare, X } from "lucide-react";
import { transport } from "../bridge";
import { Button, IconTile } from "../kit";
import { dispatch } from "../store/store";

export function PopoutPlaceholder({ compact }: { compact: boolean }) {
  if (compact) {
    return (
      <div className="flex h-full w-full flex-col items-center justify-center gap-1 text-sm text-muted" data-testid="popout-placeholder">
        <ScreenShare size={18} aria-hidden />
        In its own window
      </div>
    );
  }
  return (
    <div className="flex h-full w-full flex-col items-center justify-center gap-3" data-testid="popout-placeholder">
      <IconTile>
        <ScreenShare size={20} aria-hidden />
      </IconTile>
      <h2 className="text-md font-semibold">Showing in its own window</h2>
      <div className="flex gap-2">
        <Button size="sm" icon={<PictureInPicture2 size={14} aria-hidden />} onClick={() => transport.closeScreenPopout()}>
          Bring it back
        </Button>
        <Button size="sm" variant="ghost" icon={<X size={14} aria-hidden />} onClick={() => dispatch({ type: "unwatch" })}>
          Stop watching
        </Button>
      </div>
    </div>
  );
}
