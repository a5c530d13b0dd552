// A card's drop shadow painted once on a canvas behind it, for a card over which meters redraw on every
// pass: WebKit paints without a GPU by repainting everything in a changed box, and a CSS shadow in that
// box is blurred again each time, where the canvas's picture is only copied.
import { useLayoutEffect, useRef } from "react";
import { roundedRectPath } from "./canvasPath";

/** One layer of a `box-shadow` list: offsets, blur radius and spread in CSS pixels, and its colour. */
export interface ShadowLayer {
  x: number;
  y: number;
  blur: number;
  spread: number;
  color: string;
}

/**
 * The outer layers of a `box-shadow` value in pixels ("0 1px 2px #0000000d, 0 10px 28px #00000012");
 * empty for "none" or an empty value. Inset layers and lengths in other units are left out (they are
 * not drawn here).
 */
export function parseShadows(value: string): ShadowLayer[] {
  const layers: ShadowLayer[] = [];
  for (const part of splitTopLevel(value.trim())) {
    const words: string[] = part.match(/[a-z-]+\([^)]*\)|[^\s]+/gi) ?? [];
    if (words.length === 0 || words[0] === "none" || words.includes("inset")) continue;
    const lengths: number[] = [];
    let color = "";
    let ok = true;
    for (const w of words) {
      const px = /^(-?[\d.]+)(px)?$/.exec(w);
      if (px && (px[2] || Number(px[1]) === 0)) lengths.push(Number(px[1]));
      else if (/^-?[\d.]+[a-z%]+$/i.test(w)) ok = false;
      else color = w;
    }
    if (!ok || lengths.length < 2) continue;
    layers.push({ x: lengths[0], y: lengths[1], blur: lengths[2] ?? 0, spread: lengths[3] ?? 0, color: color || "currentcolor" });
  }
  return layers;
}

/** `value` split at the commas that are not inside parentheses. */
function splitTopLevel(value: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < value.length; i++) {
    const c = value[i];
    if (c === "(") depth++;
    else if (c === ")") depth--;
    else if (c === "," && depth === 0) {
      parts.push(value.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(value.slice(start));
  return parts.map((p) => p.trim()).filter((p) => p !== "");
}

/** How far the layers reach past the card on any side. */
export function shadowReach(layers: ShadowLayer[]): number {
  return Math.ceil(Math.max(0, ...layers.map((l) => Math.max(Math.abs(l.x), Math.abs(l.y)) + l.blur + Math.max(0, l.spread)))) + 1;
}

/**
 * Paints the layers of a card of `w` × `h` CSS pixels with corner radius `radius`, whose top left lies at
 * (`reach`, `reach`) on the canvas, as the page draws a `box-shadow`: each layer the card's shape moved by
 * its offsets, grown by its spread and blurred (a CSS blur radius is twice the Gaussian's deviation, as
 * the canvas's `shadowBlur` is), and nothing inside the card's own box.
 */
export function paintShadows(ctx: CanvasRenderingContext2D, ratio: number, w: number, h: number, radius: number, reach: number, layers: ShadowLayer[]): void {
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, 0, w + 2 * reach, h + 2 * reach);
  roundedRectPath(ctx, reach, reach, w, h, radius);
  ctx.clip("evenodd");
  // The shape itself is drawn far off the canvas; only its shadow, thrown back by the same distance, lands.
  const away = w + 2 * reach + 100;
  for (const l of layers) {
    ctx.shadowColor = l.color;
    ctx.shadowBlur = l.blur * ratio;
    ctx.shadowOffsetX = (l.x + away) * ratio;
    ctx.shadowOffsetY = l.y * ratio;
    ctx.fillStyle = "#000";
    ctx.beginPath();
    roundedRectPath(ctx, reach - l.spread - away, reach - l.spread, w + 2 * l.spread, h + 2 * l.spread, radius + l.spread);
    ctx.fill();
  }
  ctx.restore();
}

/**
 * Paints the shadow that the page's style gives the card after it (its next sibling, read from its
 * `--shadow-float` token) on a canvas behind it, again whenever the card's size or the theme changes;
 * the card itself must draw none and be positioned. Render it just before the card, inside a positioned
 * wrapper that starts where the card does.
 */
export function CardShadow() {
  const canvas = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const cv = canvas.current;
    const el = cv?.nextElementSibling;
    if (!cv || !(el instanceof HTMLElement)) return;
    let drawn = "";
    const paint = () => {
      const value = getComputedStyle(el).getPropertyValue("--shadow-float");
      const w = el.offsetWidth;
      const h = el.offsetHeight;
      const radius = parseFloat(getComputedStyle(el).borderTopLeftRadius) || 0;
      const ratio = window.devicePixelRatio || 1;
      const key = `${value}:${w}:${h}:${radius}:${ratio}`;
      if (key === drawn) return;
      drawn = key;
      const layers = parseShadows(value);
      const reach = shadowReach(layers);
      const side = { w: w + 2 * reach, h: h + 2 * reach };
      Object.assign(cv.style, { left: `${-reach}px`, top: `${-reach}px`, width: `${side.w}px`, height: `${side.h}px` });
      cv.width = Math.max(1, Math.round(side.w * ratio));
      cv.height = Math.max(1, Math.round(side.h * ratio));
      const ctx = cv.getContext("2d");
      if (!ctx) return;
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, side.w, side.h);
      if (layers.length > 0 && w > 0 && h > 0) paintShadows(ctx, ratio, w, h, radius, reach, layers);
    };
    paint();
    const resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(paint);
    resize?.observe(el);
    // The theme is an attribute of the root element.
    const theme = new MutationObserver(paint);
    theme.observe(document.documentElement, { attributes: true });
    return () => {
      resize?.disconnect();
      theme.disconnect();
    };
  }, []);
  return <canvas ref={canvas} aria-hidden data-card-shadow className="pointer-events-none absolute" />;
}
