// The application root for now: shows the screen the View names. The full root (page roles,
// shortcuts, the connect screen and the main screens) builds on this.
import { useView } from "../store/store";
import { serverTitle } from "../store/display";

export function App() {
  const view = useView();
  return (
    <main data-screen={view.screen} className="flex h-full flex-col items-center justify-center gap-3 bg-bg text-fg">
      <h1 className="text-xl font-semibold">{view.screen === "connect" ? "Dovrin" : serverTitle(view.serverName)}</h1>
      <p className="text-sm text-muted" data-testid="start-server">
        {view.server || "No server yet"}
      </p>
      <p className="text-xs text-faint tnum">{view.version}</p>
    </main>
  );
}
