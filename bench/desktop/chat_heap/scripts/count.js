// How many chat lines the page draws.
(() => `${document.querySelectorAll("[data-line]").length} lines drawn`)();
