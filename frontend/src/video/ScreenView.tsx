// A watched screen share: the decoded picture and, in its full and pop-out forms, a header naming
// the sharer with pop-out, full screen and stop. The page decodes the screen frames itself.
import { useEffect, useRef, useState } from "react";
import { ExternalLink, Maximize, Monitor, X } from "lucide-react";
import { transport } from "../bridge";
import { Alert, Button, IconButton } from "../kit";
import { dispatch, useView } from "../store/store";
import { WebDecoder, platformHasDecoder } from "./decoder";
import { videoHub } from "./page";
import { Spinner } from "./Spinner";

/** The picture area is black in both themes. */
const BLACK = { background: "#000" };

export interface ScreenViewProps {
  userId: number;
  /** Drawn in the screen window. */
  popout?: boolean;
  /** The small form: no header, the picture fills the area, a name tag at the bottom left. */
  compact?: boolean;
  offscreen?: boolean;
}

export function ScreenView({ userId, popout = false, compact = false, offscreen = false }: ScreenViewProps) {
  const v = useView();
  const user = v.users.find((u) => u.id === userId) ?? null;
  const name = user?.name ?? "Someone";
  const area = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [shown, setShown] = useState(false);
  const decodes = platformHasDecoder();

  useEffect(() => {
    if (!decodes || offscreen || !canvas.current) return;
    const hub = videoHub();
    const decoder = new WebDecoder({
      label: `screen of ${userId}`,
      canvas: canvas.current,
      onFirstPicture: () => setShown(true),
      requestKeyframe: () => dispatch({ type: "requestKeyframe" }),
    });
    const stop = hub.addFrameListener((f) => {
      if (f.stream !== "screen" || f.user !== userId) return false;
      decoder.push(f);
      return true;
    });
    return () => {
      stop();
      decoder.close();
      setShown(false);
    };
  }, [decodes, offscreen, userId]);

  const picture = decodes ? (
    <>
      <canvas
        ref={canvas}
        role="img"
        aria-label={`${user?.name ?? "Shared"} screen`}
        className="absolute inset-0 h-full w-full object-contain"
      />
      {!shown && (
        <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 text-sm text-white/70" data-testid="screen-waiting">
          <Spinner />
          Waiting for the picture…
        </div>
      )}
    </>
  ) : (
    <div className="p-4">
      <Alert title="This computer can't show shared screens">Watching needs the GStreamer H.264 decoder (gstreamer1.0-libav).</Alert>
    </div>
  );

  if (compact) {
    return (
      <div ref={area} className="relative flex h-full w-full items-center justify-center overflow-hidden" data-screen-view="compact" data-shown={shown || undefined} style={BLACK}>
        {picture}
        <span className="absolute bottom-2 left-2 flex max-w-[calc(100%-16px)] items-center gap-1.5 rounded-sm bg-bg/80 px-1.5 py-0.5 text-xs">
          <Monitor size={12} aria-hidden />
          <span className="truncate">{name}'s screen</span>
        </span>
      </div>
    );
  }
  return (
    <div className="flex h-full w-full min-h-0 flex-col gap-2" data-screen-view={popout ? "popout" : "full"} data-shown={shown || undefined}>
      <div className="flex shrink-0 items-center gap-2 text-sm">
        <Monitor size={15} aria-hidden className="text-muted" />
        <span className="min-w-0 flex-1 truncate" data-testid="screen-title">
          <b>{name}</b>'s screen{user?.sharing ? ` · ${user.sharing} fps` : ""}
        </span>
        {transport.can.popOut && !popout && (
          <IconButton label="Pop out into its own window" onClick={() => transport.popOutScreen()}>
            <ExternalLink size={15} aria-hidden />
          </IconButton>
        )}
        <IconButton label="Full screen" onClick={() => void area.current?.requestFullscreen?.().catch(() => {})}>
          <Maximize size={15} aria-hidden />
        </IconButton>
        <Button size="sm" variant="ghost" icon={<X size={14} aria-hidden />} onClick={() => dispatch({ type: "unwatch" })}>
          Stop watching
        </Button>
      </div>
      <div ref={area} className="relative flex min-h-0 flex-1 items-center justify-center overflow-hidden rounded-lg border border-line" style={BLACK}>
        {picture}
      </div>
    </div>
  );
}
