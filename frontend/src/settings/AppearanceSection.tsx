// The Appearance section: theme cards with a miniature of the page, the motion choice, and the
// places Dovrin shows outside its window.
import { Monitor, Moon, Sun } from "lucide-react";
import { transport } from "../bridge";
import { Checkbox, ChoiceCard, Segmented } from "../kit";
import { useMotionPref, type MotionPref, type ThemePref } from "../store/appearance";
import { nativeVideoNote } from "../video/rules";
import type { SectionProps } from "./AudioSection";
import { Heading, Note } from "./parts";

const THEMES: { id: ThemePref; label: string; hint: string; icon: React.ReactNode }[] = [
  { id: "system", label: "System", hint: "Follows your desktop", icon: <Monitor size={14} aria-hidden /> },
  { id: "light", label: "Light", hint: "White", icon: <Sun size={14} aria-hidden /> },
  { id: "dark", label: "Dark", hint: "Pitch black", icon: <Moon size={14} aria-hidden /> },
];

const MOTIONS: { id: MotionPref; label: string; hint: string }[] = [
  { id: "system", label: "System", hint: "Follows the desktop's “Reduce animation”" },
  { id: "full", label: "Full", hint: "Animations and live level rings" },
  { id: "reduced", label: "Reduced", hint: "No animations: the lightest on CPU in a call" },
];

/** A small drawing of the page in one theme: a rail, a header and a few lines. */
function Miniature({ dark }: { dark: boolean }) {
  const bg = dark ? "#000" : "#fff";
  const line = dark ? "#2a2a2e" : "#e4e4e7";
  const ink = dark ? "#3f3f46" : "#d4d4d8";
  return (
    <svg viewBox="0 0 80 50" className="h-full w-full" aria-hidden>
      <rect width="80" height="50" fill={bg} />
      <rect width="22" height="50" fill={bg} stroke={line} />
      {[8, 14, 20, 26].map((y) => (
        <rect key={y} x="4" y={y} width="14" height="3" rx="1.5" fill={ink} />
      ))}
      <rect x="28" y="6" width="30" height="4" rx="2" fill={ink} />
      {[16, 24, 32].map((y, i) => (
        <rect key={y} x="28" y={y} width={44 - i * 8} height="3" rx="1.5" fill={line} />
      ))}
    </svg>
  );
}

export function AppearanceSection({ view, dispatch, theme, setTheme, isMac }: SectionProps & { theme: ThemePref; setTheme(t: ThemePref): void }) {
  const [motion, setMotion] = useMotionPref();
  return (
    <div className="flex flex-col gap-6">
      <section className="flex flex-col gap-2">
        <Heading>Theme</Heading>
        <div role="radiogroup" aria-label="Theme" className="grid grid-cols-3 gap-3">
          {THEMES.map((t) => (
            <ChoiceCard key={t.id} selected={theme === t.id} role="radio" aria-checked={theme === t.id} data-theme-card={t.id} onClick={() => setTheme(t.id)} className="flex flex-col gap-2">
              <span className="flex h-14 overflow-hidden rounded-md border border-line">
                {t.id === "system" ? (
                  <>
                    <span className="h-full w-1/2 overflow-hidden">
                      <Miniature dark={false} />
                    </span>
                    <span className="h-full w-1/2 overflow-hidden">
                      <Miniature dark />
                    </span>
                  </>
                ) : (
                  <Miniature dark={t.id === "dark"} />
                )}
              </span>
              <span className="flex items-center gap-1.5 text-sm font-semibold">
                {t.icon}
                {t.label}
              </span>
              <span className="text-xs text-faint">{t.hint}</span>
            </ChoiceCard>
          ))}
        </div>
      </section>
      <section className="flex flex-col gap-2">
        <Heading>Motion</Heading>
        <div>
          <Segmented label="Motion" markerId="settings-motion" value={motion} onChange={setMotion} options={MOTIONS} />
        </div>
        <Note>Reduced turns off animations and the live level rings; who talks still shows in green.</Note>
      </section>
      <section className="flex flex-col gap-3">
        <Heading>Outside the window</Heading>
        <div className="flex flex-col gap-1">
          <Checkbox label={isMac ? "Show Dovrin in the menu bar" : "Show Dovrin in the system tray"} checked={view.menuBar} onChange={(on) => dispatch({ type: "setMenuBar", on })} />
          <Note>Call state at a glance, with Mute, Deafen, Camera, Share and Leave.</Note>
        </div>
        <div className="flex flex-col gap-1">
          <Checkbox label="Mini window when Dovrin is in the background" checked={view.miniWindow} onChange={(on) => dispatch({ type: "setMiniWindow", on })} />
          <Note>In a call with video, the compact window opens when you minimize Dovrin or switch to another app, and closes when you come back.</Note>
        </div>
        {view.nativeVideoSupported && (
          <div className="flex flex-col gap-1">
            <Checkbox label="Native video (faster)" checked={view.nativeVideo} onChange={(on) => dispatch({ type: "setNativeVideo", on })} />
            <Note>{nativeVideoNote(transport.can.softwareDrawing)}</Note>
          </div>
        )}
      </section>
    </div>
  );
}
