// Starts recording the "state" slot as a page of its own would pull it: on every ring one `latest`
// with its own `seen`, and for each reply its size as the page parses it, whether it came whole or as
// a change, and which of the View's members changed (a whole View against the one before; a change by
// the members it names). views_report.js gives the summary.
(() => {
  const shell = window.__DOVRIN_SHELL__;
  const rec = { started: performance.now(), replies: 0, whole: 0, changes: 0, bytes: 0, wholeBytes: 0, members: {}, sizes: {}, lines: { added: 0, edited: 0, kept: 0 }, maxBytes: 0 };
  window.__viewsRecord = rec;
  let seen = 0;
  let busy = false;
  let again = false;
  let last = null;
  const note = (key) => { rec.members[key] = (rec.members[key] || 0) + 1; };
  const take = (reply) => {
    const bytes = JSON.stringify(reply).length;
    rec.replies++;
    rec.bytes += bytes;
    rec.maxBytes = Math.max(rec.maxBytes, bytes);
    if ("value" in reply) {
      rec.whole++;
      rec.wholeBytes += bytes;
      const view = reply.value;
      for (const key of Object.keys(view)) {
        const text = JSON.stringify(view[key]);
        rec.sizes[key] = text.length;
        if (last && JSON.stringify(last[key]) !== text) note(key);
      }
      if (last) {
        const before = new Map(last.chat.map((l) => [l.id, JSON.stringify(l)]));
        for (const line of view.chat) {
          const was = before.get(line.id);
          if (was === undefined) rec.lines.added++;
          else if (was !== JSON.stringify(line)) rec.lines.edited++;
          else rec.lines.kept++;
        }
      }
      last = view;
    } else {
      rec.changes++;
      for (const key of Object.keys(reply.change || {})) note(key);
      for (const key of Object.keys(reply.rows || {})) note(key);
    }
    seen = reply.seq;
  };
  const pull = () => {
    if (busy) { again = true; return; }
    busy = true;
    shell.invoke("latest", { kind: "state", seen }).then((reply) => { if (reply) take(reply); }).finally(() => {
      busy = false;
      if (again) { again = false; pull(); }
    });
  };
  shell.listen("state", pull);
  pull();
  return "recording views";
})();
