// The search results panel as a part of its own: shown only once a search runs, so it loads after
// the page's first frame, and a window that opens on a search draws its results a moment later.
import { waitingPart } from "../kit/laterPart";

export const SearchPanel = waitingPart(() => import("./SearchPanel"), (m) => m.SearchPanel);
