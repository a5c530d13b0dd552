// The emoji picker as a part of its own: its emoji data and grid load after the page's first frame.
import { waitingPart } from "../kit/laterPart";

export const EmojiPicker = waitingPart(() => import("./EmojiPicker"), (m) => m.EmojiPicker);
