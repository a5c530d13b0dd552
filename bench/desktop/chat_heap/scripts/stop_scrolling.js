// Ends scroll_up.js and goes back to the newest line.
(() => {
  clearInterval(window.__probeScroll);
  const lines = document.querySelectorAll("[data-line]");
  lines[lines.length - 1]?.scrollIntoView();
  return `${lines.length} lines drawn`;
})();
