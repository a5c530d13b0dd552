// The settings dialog's sections, in order, with their navigation groups.

export type SettingsSection = "audio" | "ns" | "notifications" | "look" | "keys" | "profile";

export const SECTIONS: { id: SettingsSection; label: string; group: "Voice" | "App" | "You" }[] = [
  { id: "audio", label: "Audio", group: "Voice" },
  { id: "ns", label: "Noise suppression", group: "Voice" },
  { id: "notifications", label: "Notifications", group: "App" },
  { id: "look", label: "Appearance", group: "App" },
  { id: "keys", label: "Keybinds", group: "App" },
  { id: "profile", label: "Profile & server", group: "You" },
];
