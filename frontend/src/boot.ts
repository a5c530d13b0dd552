// What happens when the script loads, before anything is drawn: the transport is chosen (by
// importing it), the theme and motion attributes are applied, the title-bar attribute is set where
// it applies, and the levels subscription starts.
import { transport } from "./bridge";
import { findShellBridge } from "./bridge/shell-api";
import { initAppearance } from "./store/appearance";
import { isMac } from "./store/platform";
import { startLevels } from "./store/store";
import { followUpdates } from "./updates/status";

export function boot(): void {
  initAppearance();
  if (findShellBridge() && isMac) document.documentElement.setAttribute("data-titlebar", "overlay");
  startLevels(transport);
  followUpdates(transport);
}
