// The main window's page: the connect screen or the main layout, with the dialogs, the toasts and
// the connection banner over it, the window-wide shortcuts, window focus, and the flows that open a
// text channel after connecting and reconnect under a new name.
import { Suspense, createContext, useCallback, useContext, useEffect, useRef, useState } from "react";
import { AnimatePresence, m } from "motion/react";
import { transport } from "../bridge";
import { CallControls } from "../controls/CallControls";
import { useSlimControls } from "../controls/useSlimControls";
import { PushToTalk } from "../keys/ptt";
import { durations, ease } from "../kit";
import { ChannelRail } from "../rail/ChannelRail";
import { TextChannelPage } from "../textpage/TextChannelPage";
import { PaneMemoryProvider } from "../chat/scroll/memory";
import { openRailDrawer, RailDrawer } from "./RailDrawer";
import { usePopoutOpen } from "../video/usePopoutOpen";
import { isMac, modKey } from "../store/platform";
import { CALL_CHAT_OPEN_KEY, lastTextKey } from "../store/prefs";
import { toggleCamera } from "../controls/camera";
import { readRaw, writeRaw } from "../store/storage";
import { dispatch, useView } from "../store/store";
import type { View } from "../store/view";
import { ConnectionBanner } from "./ConnectionBanner";
import { SettingsNotice } from "./SettingsNotice";
import { laterPart, preloadLaterParts, waitingPart } from "../kit/laterPart";
import { Toasts } from "./Toasts";
import { autoOpenChannel, startRename, stepRename, type RenameFlow } from "./flows";
import { windowKeyDown } from "./keys";
import { type ToastKind } from "./toasts";
import { useToasts } from "./useToasts";
import { useViewToasts } from "./useViewToasts";
import { useWindowFocus } from "./useWindowFocus";
import type { PaletteHost } from "../palette/entries";
import type { SettingsSection } from "../settings/sections";
import { useMotionReduced, useTheme } from "../store/appearance";
import { useSteppedAnimations } from "../kit/steppedAnimations";
import { shareRate } from "../keys/shortcuts";
import { requestSearchFocus } from "../search/searchFocus";

const NARROW_PX = 768;

// Parts that the first screen does not show load as chunks of their own, fetched right after the first
// paint, so showing one later does not wait for them. Once fetched, a part is drawn at once, without
// suspending (a suspended part would wait for React's reveal timers). The connect screen is one too:
// most starts open on a server, and one that opens on the connect screen draws it a moment after its
// backdrop.
const CallStage = laterPart(() => import("../stage/CallStage"), (m) => m.CallStage);
const SettingsDialog = laterPart(() => import("../settings/SettingsDialog"), (m) => m.SettingsDialog);
const VoiceTestDialog = laterPart(() => import("../voicetest/VoiceTestDialog"), (m) => m.VoiceTestDialog);
const CommandPalette = laterPart(() => import("../palette/CommandPalette"), (m) => m.CommandPalette);
const ShortcutsDialog = waitingPart(() => import("./ShortcutsDialog"), (m) => m.ShortcutsDialog);
const InviteDialog = waitingPart(() => import("../connect/InviteDialog"), (m) => m.InviteDialog);
const ConnectScreen = waitingPart(() => import("../connect/ConnectScreen"), (m) => m.ConnectScreen);
const ScreenPreview = waitingPart(() => import("../video/ScreenPreview"), (m) => m.ScreenPreview);
const UpdateButton = waitingPart(() => import("../updates/UpdateButton"), (m) => m.UpdateButton);
const CallChatPanel = waitingPart(() => import("../chat/CallChatPanel"), (m) => m.CallChatPanel);
const preloadLater = () => void preloadLaterParts().catch(() => {});

/** The document's title for a server name. */
export function documentTitle(serverName: string): string {
  return serverName ? `Dovrin — ${serverName}` : "Dovrin";
}

/** What the main page hands to the parts it places. */
export interface MainPageHandlers {
  callChatOpen: boolean;
  toggleCallChat(): void;
  openSettings(section?: SettingsSection): void;
  togglePalette(): void;
  toast(kind: ToastKind, text: string): void;
  /** Reconnects under a new name and restores the voice and text channel. */
  beginRename(name: string): void;
}

export const MainPageContext = createContext<MainPageHandlers | null>(null);

/** The main page's handlers (inside the main page only). */
export function useMainPage(): MainPageHandlers {
  const h = useContext(MainPageContext);
  if (!h) throw new Error("useMainPage outside the main page");
  return h;
}

/** The page-local state the `panel` parameter sets at start. */
export function panelStart(panel: string | null, storedChatOpen: string | null) {
  const settings: Record<string, SettingsSection> = { settings: "audio", "settings-ns": "ns", "settings-keys": "keys" };
  return {
    callChatOpen: panel === "chat" ? true : storedChatOpen === "1",
    settings: (panel !== null && settings[panel]) || null,
    shortcuts: panel === "shortcuts",
    voiceTest: panel === "test",
  };
}

const PANEL = new URLSearchParams(globalThis.location?.search ?? "").get("panel");

/** The element that has focus, to give it back when a dialog closes. */
function focusedElement(): HTMLElement | null {
  return document.activeElement instanceof HTMLElement ? document.activeElement : null;
}

function useNarrow(): boolean {
  const [narrow, setNarrow] = useState(() => window.innerWidth < NARROW_PX);
  useEffect(() => {
    const onResize = () => setNarrow(window.innerWidth < NARROW_PX);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return narrow;
}

export function MainPage() {
  const view = useView();
  const viewRef = useRef(view);
  viewRef.current = view;
  const narrow = useNarrow();
  const [start] = useState(() => panelStart(PANEL, readRaw(CALL_CHAT_OPEN_KEY)));
  const [callChatOpen, setCallChatOpen] = useState(start.callChatOpen);
  const [settings, setSettings] = useState<{ section: SettingsSection; returnTo: HTMLElement | null } | null>(
    start.settings ? { section: start.settings, returnTo: null } : null,
  );
  const [palette, setPalette] = useState<{ returnTo: HTMLElement | null } | null>(null);
  useEffect(preloadLater, []);
  const [theme, setTheme] = useTheme();
  const [shortcuts, setShortcuts] = useState<{ returnTo: HTMLElement | null } | null>(start.shortcuts ? { returnTo: null } : null);
  const { toasts, toast } = useToasts();
  const [rename, setRename] = useState<RenameFlow | null>(null);
  const renameRef = useRef(rename);
  renameRef.current = rename;
  const autoOpened = useRef(false);
  const focused = useWindowFocus();

  // Remembered for the next start: whether the call chat is open.
  useEffect(() => writeRaw(CALL_CHAT_OPEN_KEY, callChatOpen ? "1" : "0"), [callChatOpen]);

  // The title follows the server's name; the last text channel is remembered per server.
  useEffect(() => {
    document.title = documentTitle(view.serverName);
  }, [view.serverName]);
  useEffect(() => {
    if (view.openText !== null) writeRaw(lastTextKey(view.server), String(view.openText));
  }, [view.openText, view.server]);

  // File drops never replace the page.
  useEffect(() => {
    const cancel = (e: DragEvent) => e.preventDefault();
    window.addEventListener("dragover", cancel);
    window.addEventListener("drop", cancel);
    return () => {
      window.removeEventListener("dragover", cancel);
      window.removeEventListener("drop", cancel);
    };
  }, []);

  useViewToasts(view, toast, focused, NARROW_PX);

  // Opening a text channel after connecting, and the rename flow.
  useEffect(() => {
    const flow = renameRef.current;
    if (flow) {
      const step = stepRename(flow, view);
      if (step.autoOpened) autoOpened.current = true;
      for (const a of step.actions) dispatch(a);
      if (step.flow !== flow) setRename(step.flow);
      return;
    }
    if (view.conn.kind === "idle") autoOpened.current = false;
    if (view.conn.kind === "connected" && !autoOpened.current && view.channels.length > 0) {
      autoOpened.current = true;
      if (view.channel !== null || view.openText !== null) return;
      const id = autoOpenChannel(view);
      if (id !== null) dispatch({ type: "openText", channelId: id });
    }
  }, [view]);

  // With `panel=test` the voice test opens whenever the main screen shows.
  useEffect(() => {
    if (start.voiceTest && view.screen === "main") dispatch({ type: "openVoiceTest" });
  }, [start.voiceTest, view.screen]);

  const cameraToggle = useCallback(() => {
    if (!toggleCamera(viewRef.current)) toast("ok", "Choose a camera first: the arrow beside the camera button");
  }, [toast]);

  // The window-wide keys and push-to-talk.
  useEffect(() => {
    const ptt = new PushToTalk({ view: () => viewRef.current, dispatch, isMac, focused: () => document.activeElement });
    const host = {
      view: () => viewRef.current,
      isMac,
      dispatch,
      ptt,
      togglePalette: () => setPalette((p) => (p ? null : { returnTo: focusedElement() })),
      toggleSettings: () => setSettings((s) => (s ? null : { section: "audio", returnTo: null })),
      toggleShortcuts: () => setShortcuts((s) => (s ? null : { returnTo: focusedElement() })),
      cameraToggle,
      compactMode: () => transport.compactMode(true),
      focused: () => document.activeElement,
    };
    const down = (e: KeyboardEvent) => windowKeyDown(e, host);
    const up = (e: KeyboardEvent) => ptt.keyUp(e);
    const blur = () => ptt.release();
    const hidden = () => {
      if (document.visibilityState === "hidden") ptt.release();
    };
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    window.addEventListener("blur", blur);
    document.addEventListener("visibilitychange", hidden);
    return () => {
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
      window.removeEventListener("blur", blur);
      document.removeEventListener("visibilitychange", hidden);
    };
  }, [cameraToggle]);

  const showMain = rename !== null || (view.screen !== "connect" && view.conn.kind !== "idle");

  const handlers: MainPageHandlers = {
    callChatOpen,
    toggleCallChat: () => setCallChatOpen((o) => !o),
    openSettings: (section = "audio") => setSettings({ section, returnTo: null }),
    togglePalette: () => setPalette((p) => (p ? null : { returnTo: focusedElement() })),
    toast,
    beginRename: (name) => {
      const r = startRename(viewRef.current, name);
      setRename(r.flow);
      for (const a of r.actions) dispatch(a);
    },
  };

  const paletteHost = (returnTo: HTMLElement | null): PaletteHost => ({
    view,
    simulated: transport.can.simulated,
    modKey,
    now: () => Date.now(),
    dispatch,
    openSettings: (section) => setSettings({ section, returnTo }),
    openShortcuts: () => setShortcuts({ returnTo }),
    callChatOpen,
    toggleCallChat: () => setCallChatOpen((o) => !o),
    setTheme,
    cameraToggle,
    shareToggle: () => dispatch(view.share.state === "off" ? { type: "startShare", fps: shareRate() } : { type: "stopShare" }),
    compactMode: () => transport.compactMode(true),
    searchMessages: requestSearchFocus,
    dropConnection: () => window.__mock?.drop(),
  });

  const page = (
    <div
      className="relative h-full w-full overflow-hidden bg-bg text-fg"
      data-stale={view.stale || undefined}
      data-screen={showMain ? "main" : "connect"}
      data-settings={settings?.section}
      data-palette={palette ? true : undefined}
      data-call-chat={callChatOpen || undefined}
    >
      <AnimatePresence mode="popLayout" initial={false}>
        {showMain ? (
          <m.div
            key="main"
            className="flex h-full w-full"
            initial={{ opacity: 0, scale: 1.02 }}
            animate={{ opacity: 1, scale: 1 }}
            transition={{ duration: durations.slow, ease }}
            data-drag-region
          >
            <MainLayout view={view} narrow={narrow} />
          </m.div>
        ) : (
          <m.div
            key="connect"
            className="relative h-full w-full"
            exit={{ opacity: 0, scale: 0.98, filter: "blur(6px)" }}
            transition={{ duration: durations.base }}
          >
            <ConnectBackdrop />
            <ConnectScreen />
          </m.div>
        )}
      </AnimatePresence>
      <ConnectionBanner view={view} />
      <SettingsNotice view={view} />
      <AnimatePresence>
        {settings && (
          <Suspense key="settings" fallback={null}>
            <SettingsDialog
              key="settings"
              section={settings.section}
              returnFocus={settings.returnTo}
              onClose={() => setSettings(null)}
              onOpenShortcuts={() => setShortcuts({ returnTo: focusedElement() })}
              theme={theme}
              setTheme={setTheme}
              onRename={handlers.beginRename}
            />
          </Suspense>
        )}
      </AnimatePresence>
      <AnimatePresence>
        {shortcuts && <ShortcutsDialog key="shortcuts" returnFocus={shortcuts.returnTo} onClose={() => setShortcuts(null)} />}
      </AnimatePresence>
      <AnimatePresence>
        {view.screen === "voiceTest" && (
          <Suspense key="voice-test" fallback={null}>
            <VoiceTestDialog key="voice-test" />
          </Suspense>
        )}
      </AnimatePresence>
      <AnimatePresence>
        {palette && (
          <Suspense key="palette" fallback={null}>
            <CommandPalette
              key="palette"
              returnFocus={palette.returnTo}
              onClose={() => setPalette(null)}
              host={paletteHost(palette.returnTo)}
            />
          </Suspense>
        )}
      </AnimatePresence>
      <AnimatePresence>{view.invite && view.invite.leaves !== null && <InviteDialog key={view.invite.seq} invite={view.invite} />}</AnimatePresence>
      <Toasts toasts={toasts} />
      {transport.can.simulated && !showMain && (
        <div className="pointer-events-none fixed top-3 left-1/2 z-70 -translate-x-1/2 rounded-full border border-line bg-raised px-3 py-1 text-xs text-muted" data-testid="demo-pill">
          Demo mode · simulated server · {modKey}K for commands
        </div>
      )}
    </div>
  );
  return (
    <MainPageContext.Provider value={handlers}>
      <PaneMemoryProvider>{page}</PaneMemoryProvider>
    </MainPageContext.Provider>
  );
}

/** The three drifting circles and the drag strip behind the connect screen. */
function ConnectBackdrop() {
  const circle = "absolute aspect-square rounded-full border border-line opacity-70";
  const circles = [useRef<HTMLDivElement>(null), useRef<HTMLDivElement>(null), useRef<HTMLDivElement>(null)];
  useSteppedAnimations(circles, !useMotionReduced());
  return (
    <div aria-hidden className="pointer-events-none absolute inset-0 overflow-hidden">
      <div ref={circles[0]} className={`${circle} drift-1`} style={{ width: "70vw", left: "12%", top: "-45%" }} />
      <div ref={circles[1]} className={`${circle} drift-2`} style={{ width: "64vw", right: "-18%", top: "5%" }} />
      <div ref={circles[2]} className={`${circle} drift-3`} style={{ width: "60vw", left: "16%", bottom: "-70%" }} />
      <div className="absolute inset-x-0 top-0 h-7" data-drag-region />
    </div>
  );
}

function MainLayout({ view, narrow }: { view: View; narrow: boolean }) {
  const page = useMainPage();
  const chatToast = page.toast;
  const controlsBox = useRef<HTMLDivElement>(null);
  const [calm, setCalm] = useState(false);
  const popoutOpen = usePopoutOpen();
  const slim = useSlimControls(controlsBox, `${page.callChatOpen} ${view.channel} ${view.conn.kind} ${view.screen} ${view.openText}`);
  const openCallChat = () => {
    if (!page.callChatOpen) page.toggleCallChat();
    dispatch({ type: "showVoiceChat" });
  };
  const rail = (
    <ChannelRail
      onOpenSettings={(section) => page.openSettings(section)}
      onOpenPalette={page.togglePalette}
      onOpenCallChat={openCallChat}
      updateButton={<UpdateButton style={{ margin: "0 12px 8px" }} />}
    />
  );
  return (
    <>
      {!narrow && rail}
      {narrow && <RailDrawer>{rail}</RailDrawer>}
      {view.openText !== null ? (
        <main className="relative flex min-w-0 flex-1 flex-col">
          <TextChannelPage toast={chatToast} narrow={narrow} onOpenRail={openRailDrawer} />
          <AnimatePresence>
            {view.channel !== null && view.watching !== null && !popoutOpen && <ScreenPreview key="screen-preview" userId={view.watching} />}
          </AnimatePresence>
        </main>
      ) : (
        <main className="relative flex min-w-0 flex-1">
          <div className="relative flex min-w-0 flex-1 flex-col">
            <Suspense fallback={null}>
              <CallStage
                chatOpen={page.callChatOpen}
                chatUnread={view.callChatUnseen}
                onToggleChat={page.toggleCallChat}
                onOpenSettings={() => page.openSettings("audio")}
                onShowRail={openRailDrawer}
                onCalm={setCalm}
              />
            </Suspense>
            {/* Calm mode fades the controls out; any activity brings them back. Faded, they still take the
                pointer: a press that lands on a control as the pointer arrives acts on it, not on the stage. */}
            <div
              ref={controlsBox}
              className="pointer-events-none absolute inset-x-0 bottom-4 flex justify-center transition-opacity duration-(--duration-slow)"
              style={{ opacity: calm ? 0 : 1 }}
              data-calm={calm || undefined}
            >
              <CallControls slim={slim} onOpenSettings={() => page.openSettings("audio")} />
            </div>
          </div>
          <AnimatePresence>{page.callChatOpen && <CallChatPanel key="call-chat" onClose={page.toggleCallChat} toast={chatToast} />}</AnimatePresence>
        </main>
      )}
    </>
  );
}
