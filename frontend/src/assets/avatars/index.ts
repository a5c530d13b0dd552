// The four avatar textures, by avatar id (0 means initials on a shade instead).
import chrome from "./chrome.webp";
import stardust from "./stardust.webp";
import bronze from "./bronze.webp";
import marble from "./marble.webp";

export interface AvatarTexture {
  id: 1 | 2 | 3 | 4;
  label: string;
  url: string;
}

export const AVATAR_TEXTURES: readonly AvatarTexture[] = [
  { id: 1, label: "Chrome", url: chrome },
  { id: 2, label: "Stardust", url: stardust },
  { id: 3, label: "Bronze", url: bronze },
  { id: 4, label: "Marble", url: marble },
];

/** The texture of an avatar id, or null for 0 and unknown ids. */
export function avatarTexture(id: number): AvatarTexture | null {
  return AVATAR_TEXTURES.find((t) => t.id === id) ?? null;
}
