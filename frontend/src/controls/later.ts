// The call controls' menus, each a chunk of its own: they show only when their button is pressed.
import { waitingPart } from "../kit/laterPart";

export const CameraMenu = waitingPart(() => import("./CameraMenu"), (m) => m.CameraMenu);
export const MicOptionsMenu = waitingPart(() => import("../rail/MicOptionsMenu"), (m) => m.MicOptionsMenu);
