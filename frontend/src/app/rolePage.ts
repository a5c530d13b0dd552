// Which page the shared entry (index.html) draws: the one the `window` parameter names.
import type { ComponentType } from "react";
import { MainPage } from "./MainPage";
import { ROLE } from "./role";

/** The page of this window's role. The compact and screen windows' pages are chunks of their own,
 *  which the main window never loads; the composition root waits for this before the first draw. The
 *  shell opens the screen window on screen.html, whose entry holds none of the main window's page;
 *  index.html?window=screen still draws it, for the page's demo and its tests. */
export async function rolePage(): Promise<ComponentType> {
  if (ROLE === "main") return MainPage;
  if (ROLE === "compact") return (await import("../compact/CompactPage")).CompactPage;
  return (await import("../video/ScreenWindowPage")).ScreenWindowPage;
}
