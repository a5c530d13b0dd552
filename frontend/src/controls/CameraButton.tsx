// The camera button of the call controls with the caret that opens the camera chooser; a right
// click on the pair opens it too. A press that finds no usable camera opens the chooser instead.
import { useCallback, useRef } from "react";
import { AnimatePresence } from "motion/react";
import { Camera } from "lucide-react";
import { CaretButton, IconButton, useMenuButton } from "../kit";
import { shortcutLabels } from "../keys/shortcuts";
import { modKey } from "../store/platform";
import { dispatch } from "../store/store";
import type { View } from "../store/view";
import { Spinner } from "../video/Spinner";
import { toggleCamera } from "./camera";
import { CameraMenu } from "./later";

const keys = shortcutLabels(modKey);

/** The camera button's accessible name and tooltip in view `v`. */
export function cameraButtonText(camera: Pick<View["camera"], "state" | "quality" | "error">, shortcut: string): { label: string; title: string } {
  if (camera.state === "on") {
    return { label: `Turn camera off (${camera.quality === "hd" ? "HD" : "SD"})`, title: `Turn camera off (${shortcut})` };
  }
  if (camera.state !== "off") {
    const text = "Camera starting… (click to cancel)";
    return { label: text, title: text };
  }
  if (camera.error !== null) {
    return { label: `Turn camera on (last try: ${camera.error})`, title: `Turn camera on (${shortcut}) · last try: ${camera.error}` };
  }
  return { label: "Turn camera on", title: `Turn camera on (${shortcut})` };
}

export function CameraButton({ v }: { v: View }) {
  const chooser = useMenuButton<true>();
  const caret = useRef<HTMLButtonElement>(null);
  const on = v.camera.state !== "off";
  const { label, title } = cameraButtonText(v.camera, keys.camera);
  const close = chooser.close;
  const onClose = useCallback(() => close(), [close]);

  if (on) {
    return (
      <IconButton label={label} title={title} size="lg" tone="solid" aria-pressed onClick={() => dispatch({ type: "cameraOff" })}>
        {v.camera.state === "on" ? <Camera size={18} aria-hidden /> : <Spinner size={18} />}
      </IconButton>
    );
  }
  return (
    <span
      className="inline-flex items-center gap-0.5"
      onContextMenu={(e) => {
        e.preventDefault();
        chooser.open(true);
      }}
    >
      <IconButton label={label} title={title} size="lg" aria-pressed={false} onClick={() => !toggleCamera(v) && chooser.open(true)}>
        <Camera size={18} aria-hidden />
      </IconButton>
      <CaretButton ref={caret} label="Choose camera" aria-expanded={chooser.at !== null} onClick={() => (chooser.at ? chooser.close() : chooser.open(true))} />
      <AnimatePresence>{chooser.at && <CameraMenu anchor={caret.current?.parentElement ?? null} onClose={onClose} />}</AnimatePresence>
    </span>
  );
}
