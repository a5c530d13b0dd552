// Focusing the search box from elsewhere (the command palette): a page-wide flag and the page event
// "search". A text channel page that is shown focuses its box when the event arrives; one that
// appears only afterwards does so once at its start when the flag is still set.
import { pageEvents } from "../events/pageEvents";

let wanted = false;

/** Asks the text channel page to focus and select its search box. */
export function requestSearchFocus(): void {
  wanted = true;
  pageEvents.emit("search");
}

/** Takes the page-wide flag: whether a focus was asked for and not yet served. */
export function takeSearchFocusRequest(): boolean {
  const was = wanted;
  wanted = false;
  return was;
}
