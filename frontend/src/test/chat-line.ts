// A chat line for tests: someone else's plain text line "message <id>", with `more` laid over it.
import type { ChatView } from "../store/view";

export const chatLine = (id: number, more: Partial<ChatView> = {}): ChatView => ({
  id,
  from: "Halvo",
  avatar: 3,
  mine: false,
  previews: [],
  files: [],
  text: `message ${id}`,
  tsMs: 0,
  mentionsMe: false,
  reply: null,
  edited: false,
  deleted: false,
  ...more,
});
