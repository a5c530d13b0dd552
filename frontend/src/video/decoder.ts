// The page's own decoder for one tile: takes parsed frames, waits for a key frame with its avcC
// record, configures the platform's H.264 decoder from it and draws every picture on the tile's
// canvas, with WebGL2 when it can and the 2D context otherwise. Where drawing a picture as it is
// proves slow, pictures are read out as RGBA bytes and those are drawn. Faults reset it to waiting
// for the next key frame, which it asks the sender for (at most once a second).
import { codecText, ticksToMicros, type VideoFrameMessage } from "./frame";
import { KeyframeLimiter, KEYFRAME_GAP_MS } from "./keyframes";
import { createWebGl2Renderer, type Renderer } from "./renderer";

/** What the decoder needs of the page; the browser's by default, fakes in tests. */
export interface DecoderPlatform {
  now(): number;
  /** Runs `fn` every `ms` until the returned stop is called. */
  every(fn: () => void, ms: number): () => void;
  /** The platform's decoder, or null when the page offers none. */
  createDecoder(init: VideoDecoderInit): VideoDecoder | null;
  /** A WebGL2 renderer on `canvas`, or null when there is none. */
  createRenderer(canvas: HTMLCanvasElement): Renderer | null;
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
  createDecoder: (init) => (platformHasDecoder() ? new VideoDecoder(init) : null),
  createRenderer: (canvas) => createWebGl2Renderer(canvas),
};

/**
 * A picture drawn as it is that takes longer than this makes the decoder read later pictures out as
 * RGBA bytes and draw those: where the browser turns each picture into an image in software (no GPU),
 * that is many times faster, while with a GPU drawing the picture itself is the cheaper way.
 */
export const SLOW_DRAW_MS = 4;

/** What became of the frames a decoder was given, counted from its start. */
export interface DecoderCounts {
  /** Frames pushed. */
  received: number;
  /** Pictures drawn on the canvas. */
  drawn: number;
  /** Pictures read out as bytes whose drawing a later picture had already overtaken: skipped on purpose. */
  overtaken: number;
  /** Frames dropped while waiting for a key frame (at the start and after a fault). */
  beforeKey: number;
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
  private waitingForKey = true;
  private shown = 0;
  private size = { w: 0, h: 0 };
  /** undefined: not tried yet; null: none, the 2D context draws. */
  private renderer: Renderer | null | undefined = undefined;
  private context2d: CanvasRenderingContext2D | null = null;
  /** Pictures are read out as bytes before drawing, since drawing them as they are proved slow. */
  private copying = false;
  /** The platform refused to read a picture out: pictures are always drawn as they are. */
  private copyRefused = false;
  private copiesStarted = 0;
  private copiesDrawn = 0;
  /** The bytes of the last picture drawn from bytes, to be filled again by the next one. */
  private spare: Uint8ClampedArray<ArrayBuffer> | null = null;
  private readonly stopTimer: () => void;
  private closed = false;
  private readonly label: string | undefined;
  private readonly tally: DecoderCounts = { received: 0, drawn: 0, overtaken: 0, beforeKey: 0, failed: 0 };
  /** Frames handed to the platform's decoder whose picture has not come out yet. */
  private decoding = 0;

  constructor(o: WebDecoderOptions) {
    this.canvas = o.canvas;
    this.platform = o.platform ?? browserPlatform;
    this.onFirstPicture = o.onFirstPicture;
    this.label = o.label;
    this.keyframes = new KeyframeLimiter(o.requestKeyframe, () => this.platform.now());
    this.keyframes.request();
    this.stopTimer = this.platform.every(() => {
      if (this.waitingForKey) this.keyframes.request();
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
    if (frame.keyframe && frame.description) {
      const codec = codecText(frame.description);
      if (codec === null) {
        this.tally.failed++;
        return;
      }
      if (!this.decoder || this.decoder.state === "closed") {
        this.decoder = this.platform.createDecoder({
          output: (picture) => this.show(picture),
          error: (e) => {
            console.warn("video decoder", e);
            this.reset();
          },
        });
      }
      if (!this.decoder) {
        this.tally.failed++;
        return;
      }
      try {
        this.decoder.configure({
          codec,
          description: frame.description,
          optimizeForLatency: true,
          hardwareAcceleration: "no-preference",
        });
      } catch (e) {
        console.warn("video configure", e);
        this.tally.failed++;
        return;
      }
      this.codec = codec;
      this.waitingForKey = false;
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
      this.decoding++;
    } catch (e) {
      console.warn("video decode", e);
      this.tally.failed++;
      this.reset();
    }
  }

  /**
   * Stops decoding for good: the timer, the platform decoder and the renderer go, and so do the
   * picture's memory (the canvas's drawing buffer, shrunk to nothing, and the spare bytes) at once
   * rather than whenever the page's garbage collector takes the canvas. The canvas may get a new
   * decoder later, which sizes it again with its first picture.
   */
  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.stopTimer();
    this.closeDecoder();
    this.renderer?.release();
    this.renderer = null;
    if (this.label !== undefined) {
      const c = this.tally;
      console.info(
        `video ${this.label}: received ${c.received}, drawn ${c.drawn}, overtaken ${c.overtaken}, ` +
          `before a key frame ${c.beforeKey}, failed ${c.failed}, still decoding ${this.decoding}`,
      );
    }
    this.spare = null;
    this.canvas.width = 0;
    this.canvas.height = 0;
  }

  private reset(): void {
    this.waitingForKey = true;
    this.keyframes.request();
    this.codec = null;
    this.closeDecoder();
  }

  private closeDecoder(): void {
    if (this.decoder && this.decoder.state !== "closed") this.decoder.close();
    this.decoder = null;
    // Frames still in the decoder are lost with it, unless the tile is closing anyway.
    if (!this.closed) this.tally.failed += this.decoding;
    if (!this.closed) this.decoding = 0;
  }

  private show(picture: VideoFrame): void {
    if (this.decoding > 0) this.decoding--;
    this.render(picture);
  }

  private render(picture: VideoFrame): void {
    if (this.closed) {
      picture.close();
      return;
    }
    if (this.copying && copyable(picture)) {
      this.showCopy(picture);
      return;
    }
    try {
      const w = picture.displayWidth;
      const h = picture.displayHeight;
      const target = this.target();
      this.present(w, h, () => {
        const start = this.platform.now();
        if (target) target.draw(picture);
        else this.context2d?.drawImage(picture, 0, 0);
        // Only the first picture may pay for setting the drawing up.
        if (this.shown > 0 && this.platform.now() - start > SLOW_DRAW_MS && !this.copyRefused) this.copying = true;
      });
    } finally {
      picture.close();
    }
  }

  /** Reads the picture out as RGBA bytes, closes it and draws the bytes, unless a later picture was drawn meanwhile. */
  private showCopy(picture: VideoFrame): void {
    const w = picture.displayWidth;
    const h = picture.displayHeight;
    const order = ++this.copiesStarted;
    const pixels = this.spare?.length === w * h * 4 ? this.spare : new Uint8ClampedArray(w * h * 4);
    this.spare = null;
    const refused = () => {
      // The platform cannot give this picture's bytes: pictures are drawn as they are from now on.
      this.copying = false;
      this.copyRefused = true;
      this.render(picture);
    };
    picture
      .copyTo(pixels, { format: "RGBA", colorSpace: "srgb" })
      .then(
        (layout) => {
          // A platform that ignores the asked format copies the picture's own planes (4:2:0 and the
          // like) and says so in the layout; those bytes are no RGBA image.
          if (!rgbaLayout(layout, w)) {
            refused();
            return;
          }
          picture.close();
          if (this.closed) return;
          if (order < this.copiesDrawn) {
            this.tally.overtaken++;
            return;
          }
          this.copiesDrawn = order;
          const target = this.target();
          this.present(w, h, () => {
            if (target) target.drawPixels(pixels, w, h);
            else this.context2d?.putImageData(new ImageData(pixels, w, h), 0, 0);
          });
          this.spare = pixels;
        },
        refused,
      )
      .catch((e: unknown) => reportError(e));
  }

  /** The WebGL2 renderer, made on first use, or null when the 2D context draws. */
  private target(): Renderer | null {
    if (this.renderer === undefined) {
      this.renderer = this.platform.createRenderer(this.canvas);
      this.canvas.dataset.renderer = this.renderer ? "webgl2" : "2d";
    }
    if (!this.renderer) this.context2d ??= this.canvas.getContext("2d");
    return this.renderer;
  }

  /** Gives the canvas the picture's size, draws and counts the picture. */
  private present(w: number, h: number, draw: () => void): void {
    if (this.canvas.width !== w || this.canvas.height !== h) {
      this.canvas.width = w;
      this.canvas.height = h;
    }
    this.size = { w, h };
    draw();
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

/** Whether a copy's plane layout is one plane of RGBA rows `w` pixels wide with nothing between them. */
function rgbaLayout(layout: PlaneLayout[] | undefined, w: number): boolean {
  return layout?.length === 1 && layout[0].offset === 0 && layout[0].stride === w * 4;
}
