// Takes every chat line's element out of the document (the page's own objects still hold them).
(() => {
  const lines = [...document.querySelectorAll("[data-line]")];
  for (const l of lines) l.remove();
  return `${lines.length} lines removed`;
})();
