// What views_record.js saw: Views a minute, bytes per reply, how many came whole, the members that
// changed (how many Views changed each) and each member's size in the last whole View.
(() => {
  const rec = window.__viewsRecord;
  if (!rec) return "no recording";
  const minutes = (performance.now() - rec.started) / 60000;
  const sizes = Object.entries(rec.sizes).sort((a, b) => b[1] - a[1]).slice(0, 8).map(([k, v]) => `${k} ${v}`).join(", ");
  const members = Object.entries(rec.members).sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k} ${v}`).join(", ");
  const lines = `chat lines against the View before: added ${rec.lines.added}, edited ${rec.lines.edited}, unchanged ${rec.lines.kept}`;
  return `views: ${rec.replies} replies in ${minutes.toFixed(2)} min (${(rec.replies / minutes).toFixed(1)} a minute), ` +
    `${rec.whole} whole, ${rec.changes} changes; ${(rec.bytes / Math.max(1, rec.replies)).toFixed(0)} bytes a reply ` +
    `(largest ${rec.maxBytes}), ${(rec.bytes / minutes / 1e6).toFixed(2)} MB a minute; ${lines}; members changed: ${members}; ` +
    `largest members of the last whole View (bytes): ${sizes}`;
})();
