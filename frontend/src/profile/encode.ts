// Turning the cropped photo into a small file: WebP at falling qualities, then JPEG, until the result
// fits the server's limit.

export const PHOTO_MAX_BYTES = 65_536;

/** The formats and qualities tried, in order. */
export const LADDER: { type: "image/webp" | "image/jpeg"; quality: number }[] = [
  { type: "image/webp", quality: 0.86 },
  { type: "image/webp", quality: 0.72 },
  { type: "image/webp", quality: 0.55 },
  { type: "image/jpeg", quality: 0.88 },
  { type: "image/jpeg", quality: 0.75 },
  { type: "image/jpeg", quality: 0.6 },
  { type: "image/jpeg", quality: 0.45 },
];

/** What is encoded: a canvas, or anything with its `toBlob`. */
export interface Encodable {
  toBlob(callback: (blob: Blob | null) => void, type: string, quality: number): void;
}

const encode = (canvas: Encodable, type: string, quality: number) => new Promise<Blob | null>((done) => canvas.toBlob(done, type, quality));

/**
 * The first step's result of at most 65,536 bytes, or null when none is small enough. A WebP request
 * answered in another format (or not at all) means the platform cannot write WebP: that answer is not
 * used and the remaining WebP steps are skipped.
 */
export async function encodePhoto(canvas: Encodable): Promise<Blob | null> {
  let webp = true;
  for (const step of LADDER) {
    if (step.type === "image/webp" && !webp) continue;
    const blob = await encode(canvas, step.type, step.quality);
    if (!blob || blob.type !== step.type) {
      if (step.type === "image/webp") webp = false;
      continue;
    }
    if (blob.size <= PHOTO_MAX_BYTES) return blob;
  }
  return null;
}
