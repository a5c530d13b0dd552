// The small camera marks of a participant tile: the note on another user's tile whose picture is
// not shown, and the badge on the own avatar while the own camera is on.
import type { ReactNode } from "react";
import { Camera, VideoOff } from "lucide-react";

/** A crossed camera and the note's text, also as its tooltip. */
export function CameraNote({ text }: { text: string }) {
  return (
    <span className="flex items-center gap-1.5 text-xs text-muted" title={text} data-testid="camera-note">
      <VideoOff size={14} aria-hidden />
      {text}
    </span>
  );
}

/** Wraps the own avatar with the "Your camera is on" badge at its lower right. */
export function OwnCameraBadge({ children }: { children: ReactNode }) {
  return (
    <span className="relative inline-flex">
      {children}
      <span
        role="img"
        aria-label="Your camera is on"
        title="Your camera is on"
        className="absolute -right-1.5 -bottom-1.5 flex size-7 items-center justify-center rounded-full bg-accent text-on-accent ring-2 ring-bg"
      >
        <Camera size={14} aria-hidden />
      </span>
    </span>
  );
}
