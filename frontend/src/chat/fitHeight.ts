// The growing text boxes of the chat (the composer and the edit box) share one rule for their height.

/** Grows a text box with its content up to 40 % of the window's height. */
export function fitHeight(box: HTMLTextAreaElement | null): void {
  if (!box) return;
  box.style.height = "auto";
  const borders = box.offsetHeight - box.clientHeight;
  box.style.height = `${Math.min(box.scrollHeight + borders, window.innerHeight * 0.4)}px`;
}
