// The settings dialog: every user setting in six sections, reached from a navigation column with a
// sliding highlight on wide windows or a row of tabs on narrow ones. Every control acts at once.
import { useState } from "react";
import { AnimatePresence, m } from "motion/react";
import { AudioLines, Bell, Keyboard, Palette, Server, Speaker, X } from "lucide-react";
import { Dialog, IconButton, SectionLabel, cx, durations, springs } from "../kit";
import { useWindowWidth } from "../people/useWindowWidth";
import { isMac } from "../store/platform";
import type { ThemePref } from "../store/appearance";
import { dispatch, useView } from "../store/store";
import { ProfileSection } from "../profile/ProfileSection";
import { AppearanceSection } from "./AppearanceSection";
import { AudioSection } from "./AudioSection";
import { KeysSection } from "./KeysSection";
import { NotificationsSection } from "./NotificationsSection";
import { NsSection } from "./NsSection";
import { SECTIONS, type SettingsSection } from "./sections";

const WIDE_PX = 768;

const ICONS: Record<SettingsSection, React.ReactNode> = {
  audio: <Speaker size={15} aria-hidden />,
  ns: <AudioLines size={15} aria-hidden />,
  notifications: <Bell size={15} aria-hidden />,
  look: <Palette size={15} aria-hidden />,
  keys: <Keyboard size={15} aria-hidden />,
  profile: <Server size={15} aria-hidden />,
};

export interface SettingsDialogProps {
  section?: SettingsSection;
  onClose(): void;
  returnFocus: HTMLElement | null;
  onOpenShortcuts(): void;
  theme: ThemePref;
  setTheme(theme: ThemePref): void;
  onRename?: (name: string) => void;
}

export function SettingsDialog({ section: start = "audio", onClose, returnFocus, onOpenShortcuts, theme, setTheme, onRename }: SettingsDialogProps) {
  const view = useView();
  const [section, setSection] = useState<SettingsSection>(start);
  const wide = useWindowWidth() >= WIDE_PX;
  const current = SECTIONS.find((s) => s.id === section)!;
  const props = { view, isMac, dispatch };

  const content = (() => {
    switch (section) {
      case "audio":
        return <AudioSection {...props} />;
      case "ns":
        return <NsSection {...props} />;
      case "notifications":
        return <NotificationsSection {...props} />;
      case "look":
        return <AppearanceSection {...props} theme={theme} setTheme={setTheme} />;
      case "keys":
        return <KeysSection {...props} onOpenShortcuts={onOpenShortcuts} />;
      case "profile":
        return <ProfileSection view={view} dispatch={dispatch} onRename={onRename} />;
    }
  })();

  return (
    <Dialog label="Settings" onClose={onClose} returnFocus={returnFocus} className="flex h-[640px] w-full max-w-[860px] overflow-hidden">
      {wide && (
        <nav aria-label="Settings sections" className="flex w-[210px] shrink-0 flex-col border-r border-line p-3">
          <h2 className="px-2 pt-2 pb-3 text-md font-semibold">Settings</h2>
          <div className="flex flex-1 flex-col gap-3">
            {(["Voice", "App", "You"] as const).map((group) => (
              <div key={group} className="flex flex-col gap-0.5">
                <SectionLabel className="px-2 pb-1">{group}</SectionLabel>
                {SECTIONS.filter((s) => s.group === group).map((s) => (
                  <button
                    key={s.id}
                    type="button"
                    aria-current={s.id === section ? "page" : undefined}
                    data-section={s.id}
                    onClick={() => setSection(s.id)}
                    className={cx("relative flex h-8 items-center gap-2 rounded-md px-2 text-sm", s.id === section ? "text-fg" : "text-muted hover:text-fg")}
                  >
                    {s.id === section && <m.span layoutId="settings-nav" transition={springs.marker} className="absolute inset-0 rounded-md bg-active" />}
                    <span className="relative">{ICONS[s.id]}</span>
                    <span className="relative">{s.label}</span>
                  </button>
                ))}
              </div>
            ))}
          </div>
          <p className="px-2 text-2xs text-faint">Changes apply instantly.</p>
        </nav>
      )}
      <div className="flex min-w-0 flex-1 flex-col">
        <header className="flex h-[60px] shrink-0 items-center justify-between gap-3 border-b border-line px-5">
          {wide ? (
            <h2 className="text-md font-semibold">{current.label}</h2>
          ) : (
            <div role="tablist" aria-label="Settings sections" className="scroll-thin flex min-w-0 gap-1 overflow-x-auto">
              {SECTIONS.map((s) => (
                <button
                  key={s.id}
                  type="button"
                  role="tab"
                  aria-selected={s.id === section}
                  data-section={s.id}
                  onClick={() => setSection(s.id)}
                  className={cx("h-8 shrink-0 rounded-md px-2.5 text-sm whitespace-nowrap", s.id === section ? "bg-active text-fg" : "text-muted hover:text-fg")}
                >
                  {s.label}
                </button>
              ))}
            </div>
          )}
          <IconButton label="Close settings" onClick={onClose}>
            <X size={16} aria-hidden />
          </IconButton>
        </header>
        <div className="scroll-thin min-h-0 flex-1 overflow-y-auto p-5">
          <AnimatePresence mode="wait" initial={false}>
            <m.div key={section} data-settings-section={section} initial={{ opacity: 0 }} animate={{ opacity: 1 }} exit={{ opacity: 0 }} transition={{ duration: durations.fast }}>
              {content}
            </m.div>
          </AnimatePresence>
        </div>
      </div>
    </Dialog>
  );
}
