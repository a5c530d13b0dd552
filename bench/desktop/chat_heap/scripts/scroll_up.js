// Keeps the message list at its top (every 150 ms) until stop_scrolling.js, so that it draws every line.
(() => {
  let el = document.querySelector("[data-line]");
  while (el && !(el.scrollHeight > el.clientHeight + 10 && getComputedStyle(el).overflowY !== "visible")) el = el.parentElement;
  if (!el) return "no scrolling list";
  window.__probeScroll = setInterval(() => {
    el.scrollTop = 0;
  }, 150);
  return "scrolling";
})();
