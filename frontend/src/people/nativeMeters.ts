// Level meters drawn by the shell over the page. Each canvas meter the shell can draw registers its
// element and its look; in an animation frame after anything that may move it (a DOM change, a
// resize, a scroll, a transition or animation) the page measures every meter and sends the whole set
// when it differs from what was last sent. The shell then draws them from its own levels at the
// ticker's rate, so the page does no work while someone speaks. A meter that something floats over
// (a menu, a dialog, a popover, the floating self view: anything marked `data-floating`) or that the
// shell refused goes back to the page, which draws it itself. The shell's layer lies over the whole
// page, so a box the page draws above a meter (a tile's name tag, marked `data-meter-cover`) is sent
// with it for the shell to leave out.
import type { MeterCover, MeterHole, MeterKind, NativeMeter, Rect } from "../store/view";
import { insetOf, intersect } from "../video/place";
import { watchMotion } from "../video/motionWatch";
import { colourComponents, MOVING_PROPERTIES, WATCH_MS } from "../video/native";

/** What a meter looks like, beyond its place: the parts of `NativeMeter` its component knows. */
export interface MeterLook {
  kind: MeterKind;
  user: number | null;
  /** The live colour and, for the microphone, the track's and the arc's, as colour texts. */
  live: string;
  track?: string;
  text?: string;
  size?: number;
  radius?: number;
  bars?: number;
  quiet?: boolean;
  pulsing?: boolean;
  /** An icon drawn over the meter (its SVG element), whose shape the shell's picture leaves out. */
  hole?: Element | null;
}

export interface MetersEnv {
  send(meters: NativeMeter[]): Promise<void>;
  frame(cb: () => void): void;
  now(): number;
  doc: Document;
}

interface Entry {
  el: Element;
  look: () => MeterLook;
  /** Told whether the shell draws the meter; the page draws it while not. */
  onNative: (native: boolean) => void;
  native: boolean;
  /** Whether the last pass found the meter for the shell to draw. */
  wanted: boolean;
  gone: boolean;
}

/** How far outside a floating layer's box a meter still counts as under it (shadows, entry motion). */
export const FLOAT_MARGIN = 8;

/** The most boxes the shell leaves out of one meter. */
export const MOST_COVERS = 8;

/** A box the page draws over meters, as measured once a pass. */
interface CoverBox {
  el: Element;
  box: Rect;
  radius: number;
}

/** The largest side of a hole's mask, in device pixels. */
export const HOLE_MOST_PX = 256;

const round2 = (n: number) => Math.round(n * 100) / 100;
const roundRect = (r: Rect): Rect => ({ x: round2(r.x), y: round2(r.y), w: round2(r.w), h: round2(r.h) });
const boxOf = (el: Element): Rect => {
  const r = el.getBoundingClientRect();
  return { x: r.left, y: r.top, w: r.width, h: r.height };
};
const overlaps = (a: Rect, b: Rect, margin: number) =>
  a.w > 0 && a.h > 0 && a.x < b.x + b.w + margin && b.x - margin < a.x + a.w && a.y < b.y + b.h + margin && b.y - margin < a.y + a.h;

type Mask = Omit<MeterHole, "box">;

/** An icon's paths drawn on a canvas of w x h over its view box; its coverages, or null without a canvas. */
function drawMask(
  doc: Document,
  w: number,
  h: number,
  vb: { x: number; y: number; width: number; height: number },
  [strokeWidth, cap, join, fill, stroke]: string[],
  paths: string[],
): Mask | null {
  const canvas = doc.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  ctx.scale(w / vb.width, h / vb.height);
  ctx.translate(-vb.x, -vb.y);
  ctx.lineWidth = Number(strokeWidth) || 1;
  ctx.lineCap = cap as CanvasLineCap;
  ctx.lineJoin = join as CanvasLineJoin;
  for (const d of paths) {
    const path = new Path2D(d);
    if (fill !== "none") ctx.fill(path);
    if (stroke !== "none") ctx.stroke(path);
  }
  const data = ctx.getImageData(0, 0, w, h).data;
  const alpha = new Array<number>(w * h);
  for (let i = 0; i < w * h; i++) alpha[i] = data[i * 4 + 3];
  return { w, h, alpha };
}

export class NativeMeters {
  private readonly entries = new Map<number, Entry>();
  private nextId = 1;
  private sent = "";
  private frameRequested = false;
  private sending = false;
  private resend = false;
  private refused = false;
  private watchUntil = -Infinity;
  private installed = false;
  private readonly colours = new Map<string, [number, number, number] | null>();
  private readonly masks = new Map<string, Mask | null>();

  constructor(private readonly env: MetersEnv) {}

  /** Whether the shell refused the meters once: from then on the page draws them all. */
  get failed(): boolean {
    return this.refused;
  }

  /** Registers a meter; returns the function that removes it. It starts drawn by the page. */
  register(el: Element, look: () => MeterLook, onNative: (native: boolean) => void): () => void {
    this.install();
    const id = this.nextId++;
    const entry: Entry = { el, look, onNative, native: false, wanted: false, gone: false };
    this.entries.set(id, entry);
    this.schedule();
    return () => {
      entry.gone = true;
      if (this.entries.delete(id)) this.schedule();
    };
  }

  /** Asks for a pass in the next animation frame (a meter's look changed). */
  schedule(): void {
    if (this.frameRequested || this.refused) return;
    this.frameRequested = true;
    this.env.frame(() => {
      this.frameRequested = false;
      this.pass();
    });
  }

  private pass(): void {
    const floating = [...this.env.doc.querySelectorAll("[data-floating]")];
    const covers = [...this.env.doc.querySelectorAll("[data-meter-cover]")].map((el) => ({
      el,
      box: roundRect(boxOf(el)),
      radius: round2(parseFloat(getComputedStyle(el).borderTopLeftRadius) || 0),
    }));
    const view = this.env.doc.defaultView;
    const viewport: Rect = { x: 0, y: 0, w: view?.innerWidth ?? 0, h: view?.innerHeight ?? 0 };
    const meters: NativeMeter[] = [];
    const drawn: Entry[] = [];
    for (const [id, entry] of this.entries) {
      const meter = this.measure(id, entry, floating, covers, viewport);
      entry.wanted = meter !== null;
      if (meter) {
        meters.push(meter);
        drawn.push(entry);
      } else {
        this.tell(entry, false);
      }
    }
    const text = JSON.stringify(meters);
    if (text !== this.sent) this.send(meters, text, drawn);
    else for (const entry of drawn) this.tell(entry, true);
    if (this.env.now() < this.watchUntil) this.schedule();
  }

  /** The meter as the shell would draw it, or null when the page must draw it itself. */
  private measure(id: number, entry: Entry, floating: Element[], covers: CoverBox[], viewport: Rect): NativeMeter | null {
    const el = entry.el;
    if (!el.isConnected) return null;
    const look = entry.look();
    const live = this.colour(look.live);
    const track = look.track === undefined ? undefined : this.colour(look.track);
    const text = look.text === undefined ? undefined : this.colour(look.text);
    if (!live || track === null || text === null) return null;
    const box = boxOf(el);
    let clip = intersect(box, viewport);
    let hidden = false;
    let opacity = 1;
    for (let a: Element | null = el; a; a = a.parentElement) {
      const style = getComputedStyle(a);
      // Translucent ancestors fade the picture (the meter's own opacity is its picture's, which the
      // shell draws).
      if (a !== el) opacity *= Math.min(1, Math.max(0, Number(style.opacity)));
      if (style.visibility === "hidden" || style.display === "none") hidden = true;
      if (a !== el && (style.overflowX !== "visible" || style.overflowY !== "visible")) clip = intersect(clip, boxOf(a));
      const inset = a instanceof HTMLElement ? insetOf(a.style.clipPath) : null;
      if (inset) {
        const f = boxOf(a);
        clip = intersect(clip, { x: f.x + inset.left, y: f.y + inset.top, w: Math.max(0, f.w - inset.left - inset.right), h: Math.max(0, f.h - inset.top - inset.bottom) });
      }
    }
    if (hidden || opacity <= 0) clip = { x: clip.x, y: clip.y, w: 0, h: 0 };
    for (const layer of floating) {
      if (layer.contains(el)) continue;
      if (overlaps(clip, boxOf(layer), FLOAT_MARGIN)) return null;
    }
    const meter: NativeMeter = { id, kind: look.kind, user: look.user, box: roundRect(box), clip: roundRect(clip), live };
    if (track) meter.track = track;
    if (text) meter.text = text;
    // A transform on the way (a button pressed down) scales the picture as it scales the box.
    const laidOut = el instanceof HTMLElement ? el.offsetWidth : 0;
    const k = laidOut > 0 && box.w > 0 ? box.w / laidOut : 1;
    if (look.size !== undefined) meter.size = round2(look.size * k);
    if (look.radius !== undefined) meter.radius = round2(look.radius * k);
    if (look.bars !== undefined) meter.bars = look.bars;
    if (look.quiet) meter.quiet = true;
    if (look.pulsing) meter.pulsing = true;
    const fade = Math.round((1 - opacity) * 1000) / 1000;
    if (fade > 0 && fade < 1) meter.fade = fade;
    const hole = look.hole ? this.hole(look.hole) : null;
    if (hole) meter.hole = hole;
    const over: MeterCover[] = [];
    for (const c of covers) {
      if (c.el.contains(el) || !overlaps(meter.clip, c.box, 0)) continue;
      over.push({ box: c.box, radius: c.radius });
      if (over.length === MOST_COVERS) break;
    }
    if (over.length > 0) meter.covers = over;
    return meter;
  }

  /**
   * The shape an icon paints, as coverages at the view's device pixels over its box: its paths
   * stroked (and filled, unless the icon says "none") as its attributes draw them. Null for anything
   * but an SVG icon of paths, or where no canvas draws.
   */
  private hole(icon: Element): MeterHole | null {
    const view = this.env.doc.defaultView;
    if (!(icon instanceof SVGSVGElement) || !view || typeof Path2D === "undefined") return null;
    const box = roundRect(boxOf(icon));
    const dpr = view.devicePixelRatio || 1;
    const w = Math.round(box.w * dpr);
    const h = Math.round(box.h * dpr);
    if (w < 1 || h < 1 || w > HOLE_MOST_PX || h > HOLE_MOST_PX) return null;
    const paths = [...icon.children].map((c) => (c instanceof SVGPathElement ? c.getAttribute("d") : null));
    if (paths.length === 0 || paths.some((d) => !d)) return null;
    const attr = (name: string, fallback: string) => icon.getAttribute(name) ?? fallback;
    const vb = icon.viewBox.baseVal;
    const look = [attr("stroke-width", "1"), attr("stroke-linecap", "butt"), attr("stroke-linejoin", "miter"), attr("fill", "black"), attr("stroke", "none")];
    const key = [w, h, vb?.x, vb?.y, vb?.width, vb?.height, ...look, ...paths].join("|");
    let mask = this.masks.get(key);
    if (mask === undefined) {
      mask = drawMask(this.env.doc, w, h, vb && vb.width > 0 && vb.height > 0 ? vb : { x: 0, y: 0, width: box.w, height: box.h }, look, paths as string[]);
      this.masks.set(key, mask);
    }
    return mask ? { ...mask, box } : null;
  }

  /** A colour text as sRGB components (normalised through a 2D context), or null when unreadable. */
  private colour(text: string): [number, number, number] | null {
    let rgb = this.colours.get(text);
    if (rgb === undefined) {
      const ctx = this.env.doc.createElement("canvas").getContext("2d");
      rgb = null;
      if (ctx) {
        ctx.fillStyle = "#000";
        ctx.fillStyle = text;
        rgb = colourComponents(String(ctx.fillStyle));
      }
      this.colours.set(text, rgb);
    }
    return rgb;
  }

  private send(meters: NativeMeter[], text: string, drawn: Entry[]): void {
    if (this.sending) {
      this.resend = true;
      return;
    }
    this.sending = true;
    this.env.send(meters).then(
      () => {
        this.sending = false;
        this.sent = text;
        // A meter withdrawn or gone since this set was measured stays with the page.
        for (const entry of drawn) if (entry.wanted && !entry.gone) this.tell(entry, true);
        if (this.resend) {
          this.resend = false;
          this.schedule();
        }
      },
      (err) => {
        this.sending = false;
        console.warn("native meters", err);
        this.refused = true;
        for (const entry of this.entries.values()) this.tell(entry, false);
      },
    );
  }

  private tell(entry: Entry, native: boolean): void {
    if (entry.native === native) return;
    entry.native = native;
    entry.onNative(native);
  }

  private install(): void {
    if (this.installed) return;
    this.installed = true;
    // Motion that moves or fades a meter is followed frame by frame for a while; the rest (a speaking
    // border fading in elsewhere) is not.
    const holdsMeter = (target: EventTarget | null) =>
      target instanceof Node && [...this.entries.values()].some((e) => e.el !== target && target.contains(e.el));
    const follow = (target: EventTarget | null) => {
      if (!holdsMeter(target)) return;
      this.watchUntil = this.env.now() + WATCH_MS;
      this.schedule();
    };
    const meterEls = () => new Set([...this.entries.values()].map((e) => e.el));
    watchMotion(this.env.doc, {
      tree: { subtree: true, childList: true, attributes: ["style", "class", "data-theme", "data-floating", "hidden"] },
      on: (e) => {
        switch (e.type) {
          case "transitionstart":
            if (MOVING_PROPERTIES.has(e.property) || e.property === "opacity") follow(e.target);
            break;
          case "animationstart":
            follow(e.target);
            break;
          case "transitionend":
            if (holdsMeter(e.target)) this.schedule();
            break;
          case "scroll":
          case "resize":
            this.schedule();
            break;
          case "tree": {
            // A page-drawn meter's own writes move nothing.
            const own = meterEls();
            if (e.records.some((r) => !own.has(r.target as Element))) this.schedule();
            break;
          }
        }
      },
    });
  }
}
