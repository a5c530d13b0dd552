// The page's own decoder for one tile: takes parsed frames, waits for a key frame with its avcC
// record, configures the platform's H.264 decoder from it and draws its pictures on the tile's canvas.
// It never falls behind the stream: only the newest picture waits to be drawn (one it replaces is
// skipped, as overtaken), at most one is drawn per animation frame, and a decoder that holds too many
// frames has the stream skipped up to the next key frame. Where the platform reads a picture out as
// RGBA bytes, those are put on the 2D canvas at the picture's size. Where it copies its own 4:2:0
// planes whatever is asked (this WebKit), those planes are converted to RGBA in WebAssembly at the
// size the canvas is shown at and put on the canvas: at 1080p in a 960x540 box half the main thread's
// time of the platform's own drawImage. Without planes or the converter the picture is drawn with the
// 2D context at the size shown. Faults reset the decoder to
// waiting for the next key frame, which it asks the sender for (at most once a second).
import { codecText, ticksToMicros, type VideoFrameMessage } from "./frame";
import { KeyframeLimiter, KEYFRAME_GAP_MS } from "./keyframes";
import { drawingSize, type Fit, type Size } from "./size";
import { compileConverter, matrixOf, PlaneConverter, type Plane } from "./yuv/yuv";

/** How a canvas is shown: its box in device pixels and how its picture fills it. */
export interface ShownBox extends Size {
  fit: Fit;
}

/** What the decoder needs of the page; the browser's by default, fakes in tests. */
export interface DecoderPlatform {
  now(): number;
  /** Runs `fn` every `ms` until the returned stop is called. */
  every(fn: () => void, ms: number): () => void;
  /** Runs `fn` once, before the page is next drawn. */
  nextFrame(fn: () => void): void;
  /** The platform's decoder, or null when the page offers none. */
  createDecoder(init: VideoDecoderInit): VideoDecoder | null;
  /** How `canvas` is shown now, or null when it is not laid out. */
  shownBox(canvas: HTMLCanvasElement): ShownBox | null;
  /** The compiled 4:2:0 converter, or null where the page cannot have it. */
  converter(): Promise<WebAssembly.Module | null>;
}

/** Whether this page offers an H.264 decoder at all. */
export function platformHasDecoder(): boolean {
  return typeof globalThis.VideoDecoder === "function";
}

export const browserPlatform: DecoderPlatform = {
  now: () => performance.now(),
  every(fn, ms) {
    const id = setInterval(fn, ms);
    return () => clearInterval(id);
  },
  nextFrame: (fn) => void requestAnimationFrame(() => fn()),
  createDecoder: (init) => (platformHasDecoder() ? new VideoDecoder(init) : null),
  shownBox(canvas) {
    const scale = globalThis.devicePixelRatio || 1;
    if (canvas.clientWidth === 0 || canvas.clientHeight === 0) return null;
    const fit = getComputedStyle(canvas).objectFit === "cover" ? "cover" : "contain";
    return { w: canvas.clientWidth * scale, h: canvas.clientHeight * scale, fit };
  },
  converter: compileConverter,
};

/**
 * Behind: frames waiting in the platform's decoder queue beyond this many (a second of a 30 fps
 * stream), or the oldest frame given to the decoder still without its picture after BEHIND_MS. As
 * the page starts while a share is running, 9-13 frames come at once and are decoded within a tenth
 * of a second: a bound of 8 skipped a second of the share there for nothing.
 */
export const BEHIND_QUEUE = 30;
export const BEHIND_MS = 1000;

/** What became of the frames a decoder was given, counted from its start. */
export interface DecoderCounts {
  /** Frames pushed. */
  received: number;
  /** Pictures drawn on the canvas. */
  drawn: number;
  /** Pictures replaced by a newer one before they were drawn: skipped on purpose. */
  overtaken: number;
  /** Frames dropped while waiting for a key frame (at the start and after a fault). */
  beforeKey: number;
  /** Frames skipped up to a key frame because the decoder had fallen behind, with those it then held. */
  behind: number;
  /** Frames the platform's decoder refused, or in it when a fault reset it. */
  failed: number;
}

export interface WebDecoderOptions {
  canvas: HTMLCanvasElement;
  /** Names the tile in the line its counts are logged with when it closes; none, no line. */
  label?: string;
  /** Runs once, when the first picture has been drawn. */
  onFirstPicture(): void;
  /** Asks the sender for a key frame (already limited to once a second). */
  requestKeyframe(): void;
  platform?: DecoderPlatform;
}

export class WebDecoder {
  private readonly canvas: HTMLCanvasElement;
  private readonly platform: DecoderPlatform;
  private readonly onFirstPicture: () => void;
  private readonly keyframes: KeyframeLimiter;
  private decoder: VideoDecoder | null = null;
  private codec: string | null = null;
  /** The avcC record the open decoder was configured from. */
  private record: Uint8Array | null = null;
  private waitingForKey = true;
  /** Behind: delta frames are skipped until the next key frame. */
  private skipping = false;
  private shown = 0;
  private size = { w: 0, h: 0 };
  private context2d: CanvasRenderingContext2D | null = null;
  /** The platform refused to read a picture out: pictures are drawn as they are. */
  private copyRefused = false;
  /** The compiled converter, once ready; null while compiling or where there is none. */
  private converterModule: WebAssembly.Module | null = null;
  private planeConverter: PlaneConverter | null = null;
  /** The platform copies 4:2:0 planes: pictures are copied as such and converted. */
  private planes = false;
  /** A picture is being read out; the next one waits for it. */
  private copying = false;
  /** The newest picture, not drawn yet. */
  private pending: VideoFrame | null = null;
  /** A picture was drawn since the last animation frame. */
  private drewThisFrame = false;
  private frameAsked = false;
  /** The bytes of the last picture put on the canvas, to be filled again by the next one. */
  private spare: Uint8ClampedArray<ArrayBuffer> | null = null;
  private readonly stopTimer: () => void;
  private closed = false;
  private readonly label: string | undefined;
  private readonly tally: DecoderCounts = { received: 0, drawn: 0, overtaken: 0, beforeKey: 0, behind: 0, failed: 0 };
  /** When each frame handed to the platform's decoder whose picture has not come out yet was given, oldest first. */
  private readonly inDecoder: number[] = [];

  constructor(o: WebDecoderOptions) {
    this.canvas = o.canvas;
    this.platform = o.platform ?? browserPlatform;
    this.onFirstPicture = o.onFirstPicture;
    this.label = o.label;
    this.keyframes = new KeyframeLimiter(o.requestKeyframe, () => this.platform.now());
    this.keyframes.request();
    void this.platform.converter().then((m) => {
      if (!this.closed) this.converterModule = m;
    });
    this.stopTimer = this.platform.every(() => {
      if (this.waitingForKey || this.skipping) this.keyframes.request();
    }, KEYFRAME_GAP_MS);
  }

  /** Pictures drawn so far. */
  get picturesShown(): number {
    return this.shown;
  }

  /** The size of the last picture drawn. */
  get pictureSize(): { w: number; h: number } {
    return { ...this.size };
  }

  /** The bytes kept between pictures for the next one's RGBA copy; none once pictures are copied as planes. */
  get keptBytes(): number {
    return this.spare?.length ?? 0;
  }

  /** What became of the frames so far. */
  get counts(): DecoderCounts {
    return { ...this.tally };
  }

  /** Whether frames are dropped until a key frame with its record arrives. */
  get waiting(): boolean {
    return this.waitingForKey;
  }

  /** Decodes one frame of this tile's stream. */
  push(frame: VideoFrameMessage): void {
    if (this.closed) return;
    this.tally.received++;
    if (this.waitingForKey && !frame.keyframe) {
      this.tally.beforeKey++;
      this.keyframes.request();
      return;
    }
    if (!frame.keyframe && (this.skipping || this.behind())) {
      if (!this.skipping && this.label !== undefined) {
        const now = this.platform.now();
        const oldest = this.inDecoder[0] ?? now;
        console.info(
          `video ${this.label}: behind at ${(now / 1000).toFixed(1)} s with ${this.inDecoder.length} frames in the ` +
            `decoder (the oldest ${Math.round(now - oldest)} ms), skipping to the next key frame`,
        );
      }
      this.skipping = true;
      this.tally.behind++;
      this.keyframes.request();
      return;
    }
    if (frame.keyframe && frame.description) {
      const codec = codecText(frame.description);
      if (codec === null) {
        this.tally.failed++;
        return;
      }
      // Caught up: what the old decoder still holds is as late as what was skipped.
      if (this.skipping) this.closeDecoder("behind");
      this.skipping = false;
      if (!this.configuredFor(frame.description) && !this.start(codec, frame.description)) {
        this.tally.failed++;
        return;
      }
    }
    if (!this.decoder || this.codec === null || this.decoder.state !== "configured") {
      // A key frame without its record while waiting, or a decoder that is not ready.
      if (this.waitingForKey) this.tally.beforeKey++;
      else this.tally.failed++;
      return;
    }
    try {
      this.decoder.decode(
        new EncodedVideoChunk({ type: frame.keyframe ? "key" : "delta", timestamp: ticksToMicros(frame.timestamp), data: frame.data }),
      );
      this.inDecoder.push(this.platform.now());
    } catch (e) {
      console.warn("video decode", e);
      this.tally.failed++;
      this.reset();
    }
  }

  /**
   * Stops decoding for good: the timer, the platform decoder and a picture waiting to be drawn or
   * being copied go (counted as overtaken), and so do the picture's memory (the canvas's drawing buffer,
   * shrunk to nothing, and the spare bytes) at once rather than whenever the page's garbage collector
   * takes the canvas. The canvas may get a new decoder later, which sizes it again with its first picture.
   */
  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.stopTimer();
    this.closeDecoder(null);
    if (this.pending) {
      this.pending.close();
      this.pending = null;
      this.tally.overtaken++;
    }
    // A picture whose copy is under way is closed undrawn when the copy ends.
    if (this.copying) this.tally.overtaken++;
    if (this.label !== undefined) {
      const c = this.tally;
      console.info(
        `video ${this.label}: received ${c.received}, drawn ${c.drawn}, overtaken ${c.overtaken}, ` +
          `before a key frame ${c.beforeKey}, behind ${c.behind}, failed ${c.failed}, still decoding ${this.inDecoder.length}`,
      );
    }
    this.spare = null;
    this.planeConverter = null;
    this.context2d = null;
    this.canvas.width = 0;
    this.canvas.height = 0;
  }

  /** Whether the open decoder was configured from this very record. */
  private configuredFor(description: Uint8Array): boolean {
    const r = this.record;
    return this.decoder?.state === "configured" && r !== null && r.length === description.length && r.every((b, i) => b === description[i]);
  }

  /**
   * A new platform decoder configured from `description`, in place of any open one (whose frames are
   * lost with it). Configured once and never again: this WebKit's decoder, configured a second time,
   * gives no picture out from then on, although every key frame carries its record.
   */
  private start(codec: string, description: Uint8Array): boolean {
    this.closeDecoder("failed");
    // Until this one is configured the stream waits for a key frame again.
    this.codec = null;
    this.waitingForKey = true;
    this.decoder = this.platform.createDecoder({
      output: (picture) => this.take(picture),
      error: (e) => {
        console.warn("video decoder", e);
        this.reset();
      },
    });
    if (!this.decoder) return false;
    try {
      this.decoder.configure({ codec, description, optimizeForLatency: true, hardwareAcceleration: "no-preference" });
    } catch (e) {
      console.warn("video configure", e);
      this.closeDecoder(null);
      return false;
    }
    this.record = description.slice();
    this.codec = codec;
    this.waitingForKey = false;
    return true;
  }

  /** Whether the platform's decoder holds more than it should: see BEHIND_QUEUE and BEHIND_MS. */
  private behind(): boolean {
    if (!this.decoder || this.decoder.state !== "configured") return false;
    const oldest = this.inDecoder[0];
    return (this.decoder.decodeQueueSize ?? 0) > BEHIND_QUEUE || (oldest !== undefined && this.platform.now() - oldest > BEHIND_MS);
  }

  private reset(): void {
    this.waitingForKey = true;
    this.skipping = false;
    this.keyframes.request();
    this.codec = null;
    this.closeDecoder("failed");
  }

  /** Closes the platform's decoder; the frames still in it count as `lost` (none when the tile closes). */
  private closeDecoder(lost: "failed" | "behind" | null): void {
    if (this.decoder && this.decoder.state !== "closed") this.decoder.close();
    this.decoder = null;
    this.record = null;
    if (lost === null) return;
    this.tally[lost] += this.inDecoder.length;
    this.inDecoder.length = 0;
  }

  /** A picture out of the decoder: it replaces the one waiting, and is drawn now unless one was this frame. */
  private take(picture: VideoFrame): void {
    this.inDecoder.shift();
    if (this.closed) {
      picture.close();
      return;
    }
    if (this.pending) {
      this.pending.close();
      this.tally.overtaken++;
      this.canvas.dataset.overtaken = String(this.tally.overtaken);
    }
    this.pending = picture;
    if (this.drewThisFrame || this.copying) this.askFrame();
    else this.drawPending();
  }

  private askFrame(): void {
    if (this.frameAsked || this.closed) return;
    this.frameAsked = true;
    this.platform.nextFrame(() => {
      this.frameAsked = false;
      this.drewThisFrame = false;
      if (this.pending && !this.copying) this.drawPending();
    });
  }

  private drawPending(): void {
    const picture = this.pending;
    if (!picture) return;
    this.pending = null;
    this.drewThisFrame = true;
    this.askFrame();
    if (this.planes && this.converterModule && picture.format === "I420" && copyable(picture)) this.drawPlanes(picture, this.converterModule);
    else if (!this.copyRefused && copyable(picture)) this.drawCopy(picture);
    else this.drawPicture(picture);
  }

  /** Draws the picture itself, scaled to the size the canvas is shown at, and closes it. */
  private drawPicture(picture: VideoFrame): void {
    try {
      const pw = picture.displayWidth;
      const ph = picture.displayHeight;
      const size = this.shownSize({ w: pw, h: ph });
      this.present("2d", size, { w: pw, h: ph }, (ctx) => ctx.drawImage(picture, 0, 0, size.w, size.h));
    } finally {
      picture.close();
    }
  }

  /** Reads the picture out as RGBA bytes, closes it and puts the bytes on the canvas. */
  private drawCopy(picture: VideoFrame): void {
    const w = picture.displayWidth;
    const h = picture.displayHeight;
    const pixels = this.spare?.length === w * h * 4 ? this.spare : new Uint8ClampedArray(w * h * 4);
    this.spare = null;
    this.copying = true;
    const refused = () => {
      // The platform cannot give this picture's bytes: pictures are drawn as they are from now on.
      this.copyRefused = true;
      if (this.closed) picture.close();
      else this.drawPicture(picture);
    };
    picture
      .copyTo(pixels, { format: "RGBA", colorSpace: "srgb" })
      .then(
        (layout) => {
          if (this.closed) {
            picture.close();
            return;
          }
          // A platform that ignores the asked format copies the picture's own planes (4:2:0 and the
          // like) and says so in the layout; those bytes are no RGBA image.
          if (!rgbaLayout(layout, w)) {
            if (this.converterModule && picture.format === "I420" && planeLayout(layout)) {
              // This platform's copies are its own planes: convert this one, and copy the next as such.
              this.planes = true;
              const bytes = picture.allocationSize();
              const out = this.shownSize({ w, h });
              this.converter(this.converterModule).input(bytes, out).set(pixels.subarray(0, bytes));
              this.putPlanes(picture, layout, out);
              // Later pictures are copied into the converter: these picture-sized RGBA bytes (8 MB at
              // 1080p) are not kept for them.
              return;
            }
            refused();
            return;
          }
          picture.close();
          this.present("bytes", { w, h }, { w, h }, (ctx) => ctx.putImageData(new ImageData(pixels, w, h), 0, 0));
          this.spare = pixels;
        },
        refused,
      )
      .finally(() => this.copied())
      .catch((e: unknown) => reportError(e));
  }

  /** Copies the picture's 4:2:0 planes into the converter, closes it and puts it on the canvas converted. */
  private drawPlanes(picture: VideoFrame, module: WebAssembly.Module): void {
    const out = this.shownSize({ w: picture.displayWidth, h: picture.displayHeight });
    const dest = this.converter(module).input(picture.allocationSize(), out);
    this.copying = true;
    picture
      .copyTo(dest)
      .then(
        (layout) => {
          if (this.closed) picture.close();
          else if (planeLayout(layout)) this.putPlanes(picture, layout, out);
          else this.givePlanesUp(picture);
        },
        () => this.givePlanesUp(picture),
      )
      .finally(() => this.copied())
      .catch((e: unknown) => reportError(e));
  }

  /** The copy came out otherwise than before: this picture and the later ones take the other paths. */
  private givePlanesUp(picture: VideoFrame): void {
    this.planes = false;
    if (this.closed) picture.close();
    else this.drawPicture(picture);
  }

  /**
   * Converts the planes just copied into the converter to `out` (the size it was made room for),
   * closes the picture and puts it on the canvas.
   */
  private putPlanes(picture: VideoFrame, layout: PlaneLayout[], out: Size): void {
    const size = { w: picture.displayWidth, h: picture.displayHeight };
    try {
      const converter = this.converter(this.converterModule!);
      const matrix = matrixOf(picture.colorSpace);
      this.present("planes", out, size, (ctx) => converter.convert(layout, size, out, matrix, (band, row) => ctx.putImageData(band, 0, row)));
    } finally {
      picture.close();
    }
  }

  /** A copy is over: the picture waiting, if any, is drawn now or in the next animation frame. */
  private copied(): void {
    this.copying = false;
    if (this.pending && !this.drewThisFrame) this.drawPending();
    else if (this.pending) this.askFrame();
  }

  private converter(module: WebAssembly.Module): PlaneConverter {
    return (this.planeConverter ??= new PlaneConverter(module));
  }

  /** The drawing buffer for a picture of `size` on the canvas as it is shown now. */
  private shownSize(size: Size): Size {
    const box = this.platform.shownBox(this.canvas);
    return drawingSize(size, box, box?.fit ?? "contain");
  }


  /**
   * Gives the canvas a drawing buffer of `buffer`, draws a picture of `picture` on it the `way` it
   * names in the canvas's data, and counts it.
   */
  private present(way: "bytes" | "planes" | "2d", buffer: Size, picture: Size, draw: (ctx: CanvasRenderingContext2D) => void): void {
    if (this.canvas.width !== buffer.w || this.canvas.height !== buffer.h) {
      this.canvas.width = buffer.w;
      this.canvas.height = buffer.h;
    }
    this.context2d ??= this.canvas.getContext("2d");
    if (!this.context2d) return;
    this.canvas.dataset.renderer = way;
    this.size = { ...picture };
    draw(this.context2d);
    this.shown++;
    this.tally.drawn++;
    this.canvas.dataset.pictures = String(this.shown);
    if (this.shown === 1) this.onFirstPicture();
  }
}

/** Whether the picture's visible bytes have its display size, so that they can stand for it on the canvas. */
function copyable(picture: VideoFrame): boolean {
  const r = picture.visibleRect;
  return !!r && r.width === picture.displayWidth && r.height === picture.displayHeight;
}

/** Whether a copy's layout is three planes, as a 4:2:0 picture's are. */
function planeLayout(layout: PlaneLayout[] | undefined): layout is [Plane, Plane, Plane] {
  return layout?.length === 3;
}

/** Whether a copy's plane layout is one plane of RGBA rows `w` pixels wide with nothing between them. */
function rgbaLayout(layout: PlaneLayout[] | undefined, w: number): boolean {
  return layout?.length === 1 && layout[0].offset === 0 && layout[0].stride === w * 4;
}
