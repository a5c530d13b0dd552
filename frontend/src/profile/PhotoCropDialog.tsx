// The photo crop dialog: the picked picture in a 280 px square frame that can be dragged and zoomed,
// saved as a 256 × 256 picture encoded small enough for the server. The picture is decoded into a
// bitmap (no temporary address the page's policy would refuse) and released when the dialog closes.
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type WheelEvent } from "react";
import { ZoomIn, ZoomOut } from "lucide-react";
import { Button, Dialog, Slider } from "../kit";
import { thisDevice } from "../store/platform";
import { FRAME, limitCrop, sourceSquare, zoomCrop, type LimitedCrop } from "./crop";
import { encodePhoto } from "./encode";

export const PHOTO_SIDE = 256;
const PHOTO_FILL = "#1c1c1f";

export const CROP_ERRORS = {
  empty: "That picture couldn't be read.",
  unreadable: `That file isn't a picture ${thisDevice} can read.`,
  noCanvas: "Couldn't make the picture.",
  tooLarge: "That picture stays too large even compressed; try another.",
} as const;

export interface PhotoCropDialogProps {
  file: Blob;
  /** Closes the dialog; with an error text when it failed. */
  onClose(error?: string): void;
  /** Hands the encoded picture on (not awaited). */
  onSave(photo: Blob): void;
}

/** Draws the square of `bitmap` that the crop shows onto a `side` × `side` context. */
function drawCrop(ctx: CanvasRenderingContext2D, bitmap: ImageBitmap, crop: LimitedCrop, side: number): void {
  const { left, top, side: from } = sourceSquare(bitmap.width, bitmap.height, crop);
  ctx.fillStyle = PHOTO_FILL;
  ctx.fillRect(0, 0, side, side);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = "high";
  ctx.drawImage(bitmap, left, top, from, from, 0, 0, side, side);
}

export function PhotoCropDialog({ file, onClose, onSave }: PhotoCropDialogProps) {
  const [bitmap, setBitmap] = useState<ImageBitmap | null>(null);
  const [crop, setCrop] = useState<LimitedCrop>({ zoom: 1, x: 0, y: 0, scale: 1 });
  const [saving, setSaving] = useState(false);
  const frame = useRef<HTMLCanvasElement>(null);
  const drag = useRef<{ id: number; px: number; py: number; x: number; y: number } | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // Decode the file; the bitmap is released when the dialog closes.
  useEffect(() => {
    let live = true;
    let decoded: ImageBitmap | null = null;
    createImageBitmap(file).then(
      (b) => {
        decoded = b;
        if (!live) return b.close();
        if (b.width > 0 && b.height > 0) {
          setBitmap(b);
          setCrop(limitCrop(b.width, b.height, { zoom: 1, x: 0, y: 0 }));
        } else closeRef.current(CROP_ERRORS.empty);
      },
      () => {
        if (live) closeRef.current(CROP_ERRORS.unreadable);
      },
    );
    return () => {
      live = false;
      decoded?.close();
    };
  }, [file]);

  // Redraw the frame whenever the crop changes.
  useEffect(() => {
    const c = frame.current;
    const ctx = c?.getContext("2d");
    if (!c || !ctx || !bitmap) return;
    const side = Math.round(FRAME * (window.devicePixelRatio || 1));
    if (c.width !== side) c.width = c.height = side;
    drawCrop(ctx, bitmap, crop, side);
  }, [bitmap, crop]);

  const move = (x: number, y: number) => bitmap && setCrop(limitCrop(bitmap.width, bitmap.height, { zoom: crop.zoom, x, y }));
  const zoom = (z: number) => bitmap && setCrop(zoomCrop(bitmap.width, bitmap.height, crop, z));

  const down = (e: PointerEvent<HTMLCanvasElement>) => {
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { id: e.pointerId, px: e.clientX, py: e.clientY, x: crop.x, y: crop.y };
  };
  const moved = (e: PointerEvent<HTMLCanvasElement>) => {
    const d = drag.current;
    if (d && d.id === e.pointerId) move(d.x + e.clientX - d.px, d.y + e.clientY - d.py);
  };
  const up = () => {
    drag.current = null;
  };
  const wheel = (e: WheelEvent<HTMLCanvasElement>) => {
    if (e.deltaY === 0) return;
    zoom(e.deltaY < 0 ? crop.zoom * 1.08 : crop.zoom / 1.08);
  };
  const keys = (e: KeyboardEvent<HTMLCanvasElement>) => {
    const step = e.shiftKey ? 20 : 5;
    const moves: Record<string, [number, number]> = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
    if (moves[e.key]) move(crop.x + moves[e.key][0], crop.y + moves[e.key][1]);
    else if (e.key === "+" || e.key === "=") zoom(crop.zoom + 0.25);
    else if (e.key === "-") zoom(crop.zoom - 0.25);
    else return;
    e.preventDefault();
  };

  const save = async () => {
    if (!bitmap) return;
    setSaving(true);
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = PHOTO_SIDE;
    const ctx = canvas.getContext("2d");
    if (!ctx) return onClose(CROP_ERRORS.noCanvas);
    drawCrop(ctx, bitmap, crop, PHOTO_SIDE);
    const photo = await encodePhoto(canvas);
    if (!photo) return onClose(CROP_ERRORS.tooLarge);
    onSave(photo);
    onClose();
  };

  return (
    <Dialog label="Crop your photo" level={60} onClose={() => onClose()} className="flex w-full max-w-[360px] flex-col gap-4 p-5">
      <div>
        <h2 className="text-md font-semibold">Crop your photo</h2>
        <p className="text-sm text-muted">Drag to move it, zoom with the slider.</p>
      </div>
      <canvas
        ref={frame}
        tabIndex={0}
        aria-label="Photo crop. Arrow keys move it, plus and minus zoom."
        data-testid="crop-frame"
        data-crop={bitmap ? [crop.zoom, crop.x, crop.y].map((n) => Number(n.toFixed(4))).join(" ") : undefined}
        onPointerDown={down}
        onPointerMove={moved}
        onPointerUp={up}
        onPointerCancel={up}
        onWheel={wheel}
        onKeyDown={keys}
        className="mx-auto cursor-grab touch-none rounded-[28%] bg-[#1c1c1f] outline-none focus-visible:ring-2 focus-visible:ring-accent"
        style={{ width: FRAME, height: FRAME }}
      />
      <div className="flex items-center gap-2">
        <ZoomOut size={16} className="shrink-0 text-muted" aria-hidden />
        <Slider label="Zoom" min={1} max={4} step={0.01} value={crop.zoom} onChange={zoom} />
        <ZoomIn size={16} className="shrink-0 text-muted" aria-hidden />
      </div>
      <div className="flex justify-end gap-2">
        <Button variant="ghost" onClick={() => onClose()}>
          Cancel
        </Button>
        <Button variant="primary" data-testid="crop-save" disabled={!bitmap || saving} onClick={() => void save()}>
          {saving ? "Saving…" : "Save photo"}
        </Button>
      </div>
    </Dialog>
  );
}
