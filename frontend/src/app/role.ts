// The page's role in its window, from the `window` query parameter.

export type PageRole = "main" | "compact" | "screen";

/** The page role for the page's query string. */
export function pageRole(search: string): PageRole {
  const w = new URLSearchParams(search).get("window");
  return w === "screen" || w === "compact" ? w : "main";
}

/** This page's role. */
export const ROLE = pageRole(globalThis.location?.search ?? "");
