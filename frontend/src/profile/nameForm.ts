// The display-name form's rule: what may be saved.

export const NAME_MAX = 32;

/** The field's error for a typed name, or null. */
export function nameError(text: string): string | null {
  return [...text.trim()].length > NAME_MAX ? "Use 1 to 32 characters." : null;
}

/** Whether Save is enabled: a new, valid, non-empty name, a rename callback and a connection. */
export function canSaveName(text: string, current: string, canRename: boolean, connected: boolean): boolean {
  const name = text.trim();
  return name !== "" && name !== current && nameError(text) === null && canRename && connected;
}
