// The text page's side parts that the first screen does not show, each a chunk of its own: the
// members and pins panels and a person's profile card.
import { waitingPart } from "../kit/laterPart";

export const MembersPanel = waitingPart(() => import("./MembersPanel"), (m) => m.MembersPanel);
export const PinsPanel = waitingPart(() => import("./PinsPanel"), (m) => m.PinsPanel);
export const ProfileCard = waitingPart(() => import("./ProfileCard"), (m) => m.ProfileCard);
