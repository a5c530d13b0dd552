// Takes every drawn chat line out of the rendering (display: none): its boxes and layout go, its
// elements stay.
(() => {
  const lines = [...document.querySelectorAll("[data-line]")];
  let elements = 0;
  for (const l of lines) elements += l.getElementsByTagName("*").length;
  for (const l of lines) l.style.display = "none";
  return `${lines.length} lines hidden, ${elements} elements in them`;
})();
