// The connect form's checks and where a connection error is shown.
import { explainError, type ErrorHelp } from "../store/display";

/** The example address of the server field's placeholder and its error. */
export const EXAMPLE_ADDRESS = "100.101.102.103:47000";
export const MAX_NAME_UNITS = 32;

/** host:port with a host free of white space, colons and brackets, or a bracketed IPv6 literal. */
const ADDRESS = /^(?:\[[0-9A-Fa-f:.]+(?:%[\w.]+)?\]|[^\s:[\]]+):\d{1,5}$/;

/** Whether the trimmed text looks like host:port (the port's range is not tested). */
export function addressOk(text: string): boolean {
  return ADDRESS.test(text.trim());
}

/** The server field's own error. */
export function serverFieldError(text: string, submitted: boolean): string | null {
  return submitted && !addressOk(text) ? `Use host:port, e.g. ${EXAMPLE_ADDRESS}` : null;
}

/** The name field's own error: too long at any time, blank only after a submit. */
export function nameFieldError(text: string, submitted: boolean): string | null {
  if (text.length > MAX_NAME_UNITS) return "Keep it under 32 characters";
  if (submitted && text.trim() === "") return "Pick the name your friends will see";
  return null;
}

/** Where the View's error goes on the form. */
export interface ErrorPlacement {
  server: string | null;
  name: string | null;
  token: string | null;
  /** The muted hint above the Connect button (a server error that may pass). */
  serverHint: string | null;
  /** The notice above the Connect button (an error of no field). */
  notice: ErrorHelp | null;
}

export function placeError(error: string | null): ErrorPlacement {
  const none: ErrorPlacement = { server: null, name: null, token: null, serverHint: null, notice: null };
  if (!error) return none;
  const help = explainError(error);
  switch (help.field) {
    case "server":
      return { ...none, server: help.title, serverHint: help.permanent ? null : help.hint };
    case "name":
      return { ...none, name: help.title };
    case "token":
      return { ...none, token: `${help.title} — ${help.hint.toLowerCase()}` };
    default:
      return { ...none, notice: help };
  }
}
