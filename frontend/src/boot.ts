// What happens once the transport is installed, before anything is drawn: the theme and motion
// attributes are applied, the title-bar attribute is set where it applies, and the levels and update
// subscriptions start.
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
