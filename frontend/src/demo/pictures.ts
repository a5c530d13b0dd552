// The demo's drawn pictures for chat files: a vertical gradient with a bright circle, its hue taken
// from the file id.

/** A 480 × 300 picture for file `id`, as an address the page can show. */
export function demoPicture(id: number): string {
  const hue = (47 * id) % 360;
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="480" height="300" viewBox="0 0 480 300">` +
    `<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">` +
    `<stop offset="0" stop-color="hsl(${hue},70%,62%)"/><stop offset="1" stop-color="hsl(${(hue + 40) % 360},60%,28%)"/>` +
    `</linearGradient></defs><rect width="480" height="300" fill="url(#g)"/>` +
    `<circle cx="330" cy="110" r="54" fill="hsl(${hue},100%,92%)" fill-opacity="0.9"/></svg>`;
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}
