// The camera chooser: walks the user through the camera permission, the camera list and the
// quality, and turns the camera on with the choice, which it remembers.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { m } from "motion/react";
import { Camera, Video } from "lucide-react";
import { Alert, Button, Card, Segmented, cx, popIn } from "../kit";
import { dispatch, useView } from "../store/store";
import { Spinner } from "../video/Spinner";
import { rememberCamera, rememberedCamera } from "./camera";

export const CAMERA_QUALITIES = [
  { id: "sd", label: "SD", hint: "640×360 · lighter on everyone" },
  { id: "hd", label: "HD", hint: "1280×720 · needs more upload" },
] as const;

/** The chooser's width in a window `winWidth` px wide. */
export const chooserWidth = (winWidth: number) => Math.min(300, winWidth - 24);

/** The selected camera once the list is known: kept while listed, else the first listed (or none). */
export function selectedCamera(selected: string | null, cameras: readonly { id: string }[] | null): string | null {
  if (cameras === null || cameras.some((c) => c.id === selected)) return selected;
  return cameras[0]?.id ?? null;
}

export function CameraMenu({ anchor, onClose }: { anchor: HTMLElement | null; onClose(): void }) {
  const v = useView();
  const cam = v.camera;
  const panel = useRef<HTMLDivElement>(null);
  const [device, setDevice] = useState<string | null>(() => rememberedCamera().device);
  const [quality, setQuality] = useState<"sd" | "hd">(() => rememberedCamera().quality);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const selected = selectedCamera(device, cam.cameras);
  const width = chooserWidth(window.innerWidth);

  useEffect(() => dispatch({ type: "listCameras" }), []);
  useEffect(() => {
    if (selected !== device) setDevice(selected);
  }, [selected, device]);

  // Centred above the button, 12 px above it, kept inside the window.
  useLayoutEffect(() => {
    const a = anchor?.getBoundingClientRect();
    const h = panel.current?.offsetHeight ?? 0;
    if (!a) return;
    const left = Math.min(window.innerWidth - 12 - width, Math.max(12, a.left + a.width / 2 - width / 2));
    setPos({ left, top: Math.max(12, a.top - 12 - h) });
  }, [anchor, width, cam.cameras, cam.permission, cam.error]);

  useEffect(() => {
    const press = (e: PointerEvent) => {
      if (!panel.current?.contains(e.target as Node)) onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      onClose();
    };
    document.addEventListener("pointerdown", press, true);
    document.addEventListener("keydown", key, true);
    return () => {
      document.removeEventListener("pointerdown", press, true);
      document.removeEventListener("keydown", key, true);
    };
  }, [onClose]);

  const turnOn = () => {
    if (selected === null) return;
    rememberCamera({ device: selected, quality });
    dispatch({ type: "cameraOn", device: selected, quality });
    onClose();
  };

  let body;
  if (cam.permission === "notDetermined") {
    body = (
      <>
        <p className="text-sm text-muted">Dovrin needs your permission to use the camera. Your desktop asks once.</p>
        <Button variant="primary" className="w-full" icon={<Camera size={15} aria-hidden />} onClick={() => dispatch({ type: "requestCameraPermission" })}>
          Allow camera
        </Button>
      </>
    );
  } else if (cam.permission === "denied" || cam.permission === "restricted") {
    body = (
      <Alert title="Camera access is off for Dovrin">
        {cam.permission === "denied" ? "Allow it in Settings › Privacy › Camera, then try again." : "This computer doesn't allow camera access (managed by a policy)."}
      </Alert>
    );
  } else if (cam.cameras !== null && cam.cameras.length === 0) {
    body = <Alert title="No camera found">Connect a camera and open this again.</Alert>;
  } else if (cam.cameras !== null) {
    body = (
      <>
        <div role="radiogroup" aria-label="Camera" className="flex flex-col gap-1.5">
          {cam.cameras.map((c) => (
            <button
              key={c.id}
              type="button"
              role="radio"
              aria-checked={c.id === selected}
              onClick={() => setDevice(c.id)}
              className={cx(
                "flex items-center gap-2 rounded-md border px-3 py-2 text-left text-sm",
                c.id === selected ? "border-accent ring-1 ring-accent" : "border-line hover:border-line-strong",
              )}
            >
              <Video size={15} aria-hidden className="shrink-0" />
              <span className="truncate">{c.name}</span>
            </button>
          ))}
        </div>
        <Segmented
          label="Quality"
          markerId="camera-quality"
          value={quality}
          onChange={setQuality}
          options={CAMERA_QUALITIES.map((q) => ({ id: q.id, label: q.label, hint: q.hint }))}
        />
        <Button variant="primary" className="w-full" icon={<Video size={15} aria-hidden />} disabled={selected === null} onClick={turnOn}>
          Turn on camera
        </Button>
      </>
    );
  } else {
    body = (
      <div className="flex items-center gap-2 text-sm text-muted">
        <Spinner size={15} />
        Looking for cameras…
      </div>
    );
  }

  return (
    <m.div
      ref={panel}
      role="dialog"
      aria-label="Camera"
      data-testid="camera-menu"
      data-floating
      className="fixed z-50"
      style={{ width, left: pos?.left ?? -9999, top: pos?.top ?? -9999 }}
      {...popIn}
    >
      <Card className="flex flex-col gap-3 p-3 shadow-float">
        <h2 className="text-sm font-semibold">Camera</h2>
        {cam.error !== null && (
          <Alert tone="danger" title="Your camera stopped">
            {cam.error}
          </Alert>
        )}
        {body}
      </Card>
    </m.div>
  );
}
