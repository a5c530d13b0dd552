// How the chat reports the outcome of an action (a copied link, a message not sent) to the page's toasts.

/** Shows a toast of `kind` with `text`. */
export type Toaster = (kind: "ok" | "error", text: string) => void;
