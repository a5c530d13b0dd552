// The layout sender for native camera tiles: the shell draws those pictures in layers under the
// page, so the page tells it where each tile lies. Passes run in animation frames and send only what
// changed since the last successful message; tiles that move in a transition or animation are
// followed frame by frame for 700 ms; a failed message is sent again 500 ms later.
//
// The shell says once per native tile that it shows (a "nativeVideo" note), and keeps a tile whose
// removal was never sent: a tile registered again for the same user before the next pass (a remount
// when the stage re-lays out) gets no new note, so the table remembers which users' tiles have shown
// and tells the new registration at once. A registered tile that hears nothing asks for a key frame
// every KEY_AGAIN_MS and, after NATIVE_WAIT_MS, is told that the native layer failed: no tile waits for
// ever behind its "not shown yet" state.
import type { NativeVideoLayout, NativeVideoNote, Place } from "../store/view";
import { watchMotion } from "./motionWatch";

export const WATCH_MS = 700;
export const RETRY_MS = 500;
/** How often a native tile not shown yet asks for a key frame again. */
export const KEY_AGAIN_MS = 1000;
/** How long a native tile waits to be shown before it takes the page's own decoding (key frames come at least every 4 s). */
export const NATIVE_WAIT_MS = 6000;
export const NATIVE_CLASS = "native-video";

/** The style properties whose transitions move a box. */
export const MOVING_PROPERTIES = new Set(["left", "top", "width", "height", "transform", "translate", "scale", "inset", "right", "bottom"]);

export interface NativeEnv {
  send(layout: NativeVideoLayout): Promise<void>;
  onNote(cb: (note: NativeVideoNote) => void): () => void;
  now(): number;
  frame(cb: () => void): void;
  later(cb: () => void, ms: number): void;
  /** The page background as sRGB components from 0 to 1, or null when it cannot be read. */
  background(): [number, number, number] | null;
  doc: Document;
}

interface Tile {
  el: Element;
  measure(): Place;
  sent: string | null;
  note(shown: boolean): void;
  /** Whether a note reached this registration. */
  heard: boolean;
}

/** Colour components from a normalised colour text ("#rrggbb", "rgb(…)" or "rgba(…)"), or null. */
export function colourComponents(text: string): [number, number, number] | null {
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(text.trim());
  if (hex) return [1, 2, 3].map((i) => parseInt(hex[i], 16) / 255) as [number, number, number];
  const fn = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/i.exec(text.trim());
  if (fn) return [1, 2, 3].map((i) => Number(fn[i]) / 255) as [number, number, number];
  return null;
}

/** The root element's "--bg" normalised through a 2D context's fill style. */
export function pageBackground(doc: Document): [number, number, number] | null {
  const text = getComputedStyle(doc.documentElement).getPropertyValue("--bg").trim();
  if (!text) return null;
  const ctx = doc.createElement("canvas").getContext("2d");
  if (!ctx) return null;
  ctx.fillStyle = "#000";
  ctx.fillStyle = text;
  return colourComponents(String(ctx.fillStyle));
}

export class NativeTiles {
  private readonly tiles = new Map<number, Tile>();
  private readonly removals = new Set<number>();
  /** Users whose native tile said it shows and has not been removed since. */
  private readonly shown = new Set<number>();
  /** The background's JSON text as last sent; null means it must be computed and sent. */
  private bgSent: string | null = null;
  private frameRequested = false;
  private watchUntil = -Infinity;
  private installed = false;

  constructor(private readonly env: NativeEnv) {}

  /**
   * Registers user `user`'s native tile; returns its unregistration. `note` hears whether it shows;
   * `waiting` runs every KEY_AGAIN_MS until it does.
   */
  register(user: number, el: Element, measure: () => Place, note: (shown: boolean) => void, waiting: () => void = () => {}): () => void {
    this.install();
    this.removals.delete(user);
    const tile: Tile = { el, measure, sent: null, note, heard: false };
    this.tiles.set(user, tile);
    this.watch();
    this.schedule();
    if (this.shown.has(user)) {
      tile.heard = true;
      note(true);
    } else {
      this.awaitNote(user, tile, this.env.now() + NATIVE_WAIT_MS, waiting);
    }
    return () => {
      if (this.tiles.get(user)?.el !== el) return;
      this.tiles.delete(user);
      this.removals.add(user);
      this.schedule();
    };
  }

  /** Asks for a pass in the next animation frame. */
  schedule(): void {
    if (this.frameRequested) return;
    this.frameRequested = true;
    this.env.frame(() => {
      this.frameRequested = false;
      this.pass();
    });
  }

  /** Whether any tile is registered. */
  get active(): boolean {
    return this.tiles.size > 0;
  }

  private awaitNote(user: number, tile: Tile, giveUpAt: number, waiting?: () => void): void {
    this.env.later(() => {
      if (tile.heard || this.tiles.get(user) !== tile) return;
      if (this.env.now() >= giveUpAt) {
        console.warn(`native video: the tile of ${user} was not shown within ${NATIVE_WAIT_MS} ms; the page draws it`);
        tile.heard = true;
        tile.note(false);
        return;
      }
      waiting?.();
      this.awaitNote(user, tile, giveUpAt, waiting);
    }, KEY_AGAIN_MS);
  }

  private watch(): void {
    this.watchUntil = this.env.now() + WATCH_MS;
  }

  private pass(): void {
    const place: Place[] = [];
    const placed: number[] = [];
    for (const [user, tile] of this.tiles) {
      const p = tile.measure();
      const text = JSON.stringify(p);
      if (text === tile.sent) continue;
      tile.sent = text;
      place.push(p);
      placed.push(user);
    }
    let bg: [number, number, number] | null = null;
    if (this.tiles.size > 0 && this.bgSent === null) {
      bg = this.env.background();
      this.bgSent = JSON.stringify(bg);
    }
    const remove = [...this.removals];
    this.removals.clear();
    for (const user of remove) this.shown.delete(user);
    if (place.length > 0 || remove.length > 0 || bg !== null) {
      const sentBg = bg !== null;
      this.env.send({ bg, place, remove }).then(
        () => {
          this.env.doc.documentElement.classList.toggle(NATIVE_CLASS, this.tiles.size > 0);
        },
        (err) => {
          console.warn("native video layout", err);
          for (const user of placed) {
            const tile = this.tiles.get(user);
            if (tile) tile.sent = null;
          }
          if (sentBg) this.bgSent = null;
          for (const user of remove) if (!this.tiles.has(user)) this.removals.add(user);
          this.env.later(() => this.schedule(), RETRY_MS);
        },
      );
    }
    if (this.env.now() < this.watchUntil) this.schedule();
  }

  private install(): void {
    if (this.installed) return;
    this.installed = true;
    const { doc } = this.env;
    const holdsTile = (target: EventTarget | null) =>
      target instanceof Node && [...this.tiles.values()].some((t) => target.contains(t.el));
    watchMotion(doc, {
      tree: { subtree: false, childList: false, attributes: ["data-theme"] },
      on: (e) => {
        switch (e.type) {
          case "transitionstart":
          case "animationstart":
            if ((e.type === "animationstart" || MOVING_PROPERTIES.has(e.property)) && holdsTile(e.target)) {
              this.watch();
              this.schedule();
            }
            break;
          case "scroll":
          case "resize":
            this.schedule();
            break;
          case "tree":
            this.bgSent = null;
            this.schedule();
            break;
          case "transitionend":
            break;
        }
      },
    });
    this.env.onNote((note) => {
      if (note.shown) this.shown.add(note.user);
      else this.shown.delete(note.user);
      const tile = this.tiles.get(note.user);
      if (!tile) return;
      tile.heard = true;
      tile.note(note.shown);
    });
  }
}
