// The interface kit's gallery, for development and the browser tests: every primitive in its states,
// in the current theme. Open the page with ?gallery.
import { useRef, useState, type ReactNode } from "react";
import { AnimatePresence } from "motion/react";
import { AtSign, Bell, Camera, Copy, Headphones, KeyRound, Laptop, Mic, MicOff, Moon, PhoneOff, Reply, Search, Server, Sun, Trash2, User, Video } from "lucide-react";
import {
  Alert,
  Badge,
  Button,
  CaretButton,
  Card,
  Checkbox,
  Chip,
  ChoiceCard,
  ContextMenu,
  Dialog,
  Highlight,
  IconButton,
  IconTile,
  Kbd,
  LiveDot,
  MenuHeading,
  MenuItem,
  MenuSeparator,
  MotionRoot,
  Panel,
  Pill,
  SectionLabel,
  Segmented,
  SelectField,
  Slider,
  TextField,
  useMenuButton,
  useRovingFocus,
} from "..";
import { AVATAR_TEXTURES } from "../../assets/avatars";
import { useMotionPref, useTheme, type MotionPref, type ThemePref } from "../../store/appearance";
import { avatarShade, initials } from "../../store/display";
import { acceleratorLabel } from "../../keys/accelerator";
import { isMac } from "../../store/platform";
import { MeterDemo } from "./MeterDemo";

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col items-start gap-3" data-section={title}>
      <SectionLabel>{title}</SectionLabel>
      {children}
    </section>
  );
}

function Row({ children }: { children: ReactNode }) {
  return <div className="flex flex-wrap items-center gap-2">{children}</div>;
}

function Toolbar() {
  const bar = useRef<HTMLDivElement>(null);
  useRovingFocus(bar);
  const [muted, setMuted] = useState(false);
  return (
    <div ref={bar} role="toolbar" aria-label="Call controls" data-testid="toolbar" className="inline-flex items-center gap-1 rounded-lg border border-line p-1">
      <IconButton label={muted ? "Unmute" : "Mute"} tone={muted ? "off" : "plain"} onClick={() => setMuted(!muted)}>
        {muted ? <MicOff size={16} /> : <Mic size={16} />}
      </IconButton>
      <IconButton label="Deafen">
        <Headphones size={16} />
      </IconButton>
      <IconButton label="Camera">
        <Video size={16} />
      </IconButton>
      <IconButton label="Disabled" disabled>
        <Camera size={16} />
      </IconButton>
      <IconButton label="Leave" tone="danger">
        <PhoneOff size={16} />
      </IconButton>
    </div>
  );
}

function Dialogs() {
  const [first, setFirst] = useState(false);
  const [second, setSecond] = useState(false);
  return (
    <>
      <Button data-testid="open-dialog" onClick={() => setFirst(true)}>
        Open a dialog
      </Button>
      <AnimatePresence>
        {first && (
          <Dialog key="settings" label="Settings" onClose={() => setFirst(false)} className="w-[420px]">
            <div className="flex flex-col gap-4 p-5">
              <h2 className="text-lg font-semibold">Settings</h2>
              <TextField label="Display name" value="Tavrin" onChange={() => {}} icon={<User size={16} />} />
              <Row>
                <Button data-testid="open-second" onClick={() => setSecond(true)}>
                  Keyboard shortcuts
                </Button>
                <Button variant="primary" onClick={() => setFirst(false)}>
                  Done
                </Button>
              </Row>
            </div>
          </Dialog>
        )}
        {second && (
          <Dialog key="shortcuts" label="Keyboard shortcuts" top level={55} onClose={() => setSecond(false)} className="w-[360px]">
            <div className="flex flex-col gap-3 p-5">
              <h2 className="text-lg font-semibold">Keyboard shortcuts</h2>
              <Row>
                <Kbd>{acceleratorLabel("CmdOrCtrl+Shift+KeyM", isMac)}</Kbd>
                <span className="text-muted">Mute or unmute</span>
              </Row>
              <Button onClick={() => setSecond(false)}>Close</Button>
            </div>
          </Dialog>
        )}
      </AnimatePresence>
    </>
  );
}

function Menus() {
  const menu = useMenuButton();
  const [picked, setPicked] = useState("all");
  const [last, setLast] = useState("");
  return (
    <div
      data-testid="menu-area"
      onContextMenu={(e) => {
        e.preventDefault();
        menu.open({ x: e.clientX, y: e.clientY });
      }}
      className="flex h-24 w-full items-center justify-center rounded-lg border border-dashed border-line-strong text-sm text-muted"
    >
      Right-click here {last && <span data-testid="menu-last">· {last}</span>}
      <AnimatePresence>
        {menu.at && (
          <ContextMenu x={menu.at.x} y={menu.at.y} label="Message actions" onClose={menu.close}>
            <MenuItem icon={<Reply size={15} />} hint="R" onSelect={() => setLast("Reply")}>
              Reply
            </MenuItem>
            <MenuItem icon={<Copy size={15} />} onSelect={() => setLast("Copy text")}>
              Copy text
            </MenuItem>
            <MenuSeparator />
            <MenuHeading>Notify me</MenuHeading>
            {["all", "mentions", "off"].map((level) => (
              <MenuItem key={level} checked={picked === level} onSelect={() => setPicked(level)}>
                {level === "all" ? "All messages" : level === "mentions" ? "Only mentions" : "Nothing"}
              </MenuItem>
            ))}
            <MenuSeparator />
            <MenuItem danger icon={<Trash2 size={15} />} hint="Delete" onSelect={() => setLast("Delete")}>
              Delete message
            </MenuItem>
          </ContextMenu>
        )}
      </AnimatePresence>
    </div>
  );
}

function Fields() {
  const [server, setServer] = useState("100.96.14.2:47000");
  const [token, setToken] = useState("");
  const [device, setDevice] = useState("default");
  const [check, setCheck] = useState(true);
  return (
    <div className="grid w-full max-w-[720px] grid-cols-2 gap-4">
      <TextField label="Server" hint="host:port" icon={<Server size={16} />} value={server} onChange={setServer} help="The address your friend gave you." />
      <TextField
        label="Token"
        icon={<KeyRound size={16} />}
        type="password"
        value={token}
        onChange={setToken}
        error={token.length > 0 && token.length < 4 ? "Ask the owner for a new one." : null}
        placeholder="Paste the token"
      />
      <SelectField
        label="Microphone"
        value={device}
        onChange={setDevice}
        options={[
          { value: "default", label: "System default" },
          { value: "usb", label: "USB Microphone Analog Stereo" },
        ]}
        help={device === "usb" ? "This device is not the system default." : "Follows the system."}
        helpTone={device === "usb" ? "warn" : "muted"}
      />
      <div className="flex flex-col justify-center gap-2">
        <Checkbox label="Play sounds" checked={check} onChange={setCheck} />
        <Checkbox label="Disabled option" checked={false} onChange={() => {}} disabled />
      </div>
    </div>
  );
}

function SliderDemo() {
  const [value, setValue] = useState(60);
  const [changes, setChanges] = useState(0);
  const [commits, setCommits] = useState<number[]>([]);
  return (
    <div className="flex w-full max-w-[420px] flex-col gap-1">
      <Slider
        label="Volume"
        value={value}
        min={0}
        max={100}
        onChange={(v) => {
          setValue(v);
          setChanges((n) => n + 1);
        }}
        onCommit={(v) => setCommits((c) => [...c, v])}
        onDoubleClick={() => setValue(100)}
        title="Double-click for 100 %"
      />
      <div className="text-xs text-faint tnum" data-testid="slider-state" data-changes={changes} data-commits={commits.join(",")}>
        {value} % · {changes} changes · {commits.length} commits
      </div>
    </div>
  );
}

export function Gallery() {
  const [theme, setTheme] = useTheme();
  const [motionPref, setMotionPref] = useMotionPref();
  const [chips, setChips] = useState({ file: true, link: false, mention: false });
  const [choice, setChoice] = useState(1);
  const [layout, setLayout] = useState<"auto" | "grid" | "speaker">("auto");
  return (
    <MotionRoot>
      <div className="scroll-thin h-full overflow-auto bg-bg text-fg" data-testid="gallery">
        <div className="mx-auto flex max-w-read flex-col gap-8 px-8 py-8">
          <header className="flex flex-wrap items-center justify-between gap-4">
            <div>
              <h1 className="text-xl font-semibold">Interface kit</h1>
              <p className="text-sm text-muted">Every primitive of the page, in the current theme.</p>
            </div>
            <Row>
              <Segmented<ThemePref>
                label="Theme"
                markerId="gallery-theme"
                value={theme}
                onChange={setTheme}
                options={[
                  { id: "light", label: "Light", icon: <Sun size={14} /> },
                  { id: "dark", label: "Dark", icon: <Moon size={14} /> },
                  { id: "system", label: "System", icon: <Laptop size={14} />, hint: "Follow the system" },
                ]}
              />
              <Segmented<MotionPref>
                label="Motion"
                markerId="gallery-motion"
                value={motionPref}
                onChange={setMotionPref}
                options={[
                  { id: "system", label: "System" },
                  { id: "full", label: "Full" },
                  { id: "reduced", label: "Reduced" },
                ]}
              />
            </Row>
          </header>

          <Section title="Buttons">
            <Row>
              <Button variant="primary">Connect</Button>
              <Button>Outline</Button>
              <Button variant="ghost">Ghost</Button>
              <Button variant="danger" icon={<PhoneOff size={15} />}>
                Leave
              </Button>
              <Button variant="primary" disabled>
                Disabled
              </Button>
              <Button disabled>Disabled</Button>
            </Row>
            <Row>
              <Button size="sm">Small</Button>
              <Button size="md">Medium</Button>
              <Button size="lg" variant="primary">
                Large
              </Button>
            </Row>
            <Row>
              <IconButton label="Plain">
                <Bell size={16} />
              </IconButton>
              <IconButton label="Active" tone="active">
                <Search size={16} />
              </IconButton>
              <IconButton label="Solid" tone="solid" size="md">
                <Mic size={16} />
              </IconButton>
              <IconButton label="Danger" tone="danger">
                <Trash2 size={16} />
              </IconButton>
              <IconButton label="Microphone off" tone="off" size="lg">
                <MicOff size={18} />
              </IconButton>
              <span className="inline-flex items-center">
                <IconButton label="Camera">
                  <Video size={16} />
                </IconButton>
                <CaretButton label="Choose a camera" />
              </span>
            </Row>
            <Toolbar />
          </Section>

          <Section title="Chips and choices">
            <Row>
              <AnimatePresence initial={false}>
                {(["file", "link", "mention"] as const).map((k) => (
                  <Chip key={k} pressed={chips[k]} onClick={() => setChips({ ...chips, [k]: !chips[k] })}>
                    {k === "mention" && <AtSign size={12} />}has:{k}
                  </Chip>
                ))}
              </AnimatePresence>
            </Row>
            <Row>
              {AVATAR_TEXTURES.map((t) => (
                <ChoiceCard key={t.id} selected={choice === t.id} onClick={() => setChoice(t.id)} className="flex flex-col items-center gap-2">
                  <img src={t.url} alt="" data-avatar className="size-14 rounded-full" />
                  <span className="text-sm">{t.label}</span>
                </ChoiceCard>
              ))}
              <ChoiceCard selected={choice === 0} onClick={() => setChoice(0)} className="flex flex-col items-center gap-2">
                <span data-avatar className={`bg-avatar-${avatarShade("Tavrin")} text-avatar-fg inline-flex size-14 items-center justify-center rounded-full text-md font-semibold`}>
                  {initials("Tavrin")}
                </span>
                <span className="text-sm">Initials</span>
              </ChoiceCard>
            </Row>
            <Segmented
              label="Layout"
              markerId="gallery-layout"
              value={layout}
              onChange={setLayout}
              options={[
                { id: "auto", label: "Auto" },
                { id: "grid", label: "Grid" },
                { id: "speaker", label: "Speaker" },
              ]}
            />
          </Section>

          <Section title="Fields">
            <Fields />
            <SliderDemo />
            <MeterDemo />
          </Section>

          <Section title="Status">
            <Row>
              <LiveDot />
              <LiveDot tone="live" />
              <LiveDot tone="warn" />
              <LiveDot tone="danger" />
              <Pill>Idle</Pill>
              <Pill tone="live">Connected</Pill>
              <Pill tone="warn">Reconnecting</Pill>
              <Pill tone="danger">Offline</Pill>
              <Badge>12</Badge>
              <Badge tone="danger">LIVE</Badge>
              <Badge tone="ink" onClick={() => {}} title="3 mentions" label="3 mentions">
                @3
              </Badge>
              <Kbd>Space</Kbd>
              <Kbd on>F13</Kbd>
            </Row>
            <div className="flex w-full flex-col gap-2">
            <Alert tone="warn" title="Microphone is muted by the system">
              Turn it on in the system's sound settings.
            </Alert>
            <Alert tone="danger" title="Server not reachable">
              Is Tailscale connected and the server running?
            </Alert>
            </div>
            <p className="selectable text-base">
              Search results mark <Highlight>matching words</Highlight> inside the text.
            </p>
          </Section>

          <Section title="Surfaces">
            <div className="grid w-full grid-cols-3 gap-3">
              <Card className="flex flex-col gap-2 p-4">
                <IconTile solid>
                  <Mic size={18} />
                </IconTile>
                <div className="font-semibold">Card</div>
                <div className="text-sm text-muted">Raised, with the float shadow.</div>
              </Card>
              <Panel className="flex flex-col gap-2 p-4">
                <IconTile>
                  <Headphones size={18} />
                </IconTile>
                <div className="font-semibold">Panel</div>
                <div className="text-sm text-muted">Flat, with a line border.</div>
              </Panel>
              <Panel className="flex flex-col gap-2 p-4">
                <div className="skeleton h-3 w-3/4 rounded-sm bg-active" />
                <div className="skeleton h-3 w-1/2 rounded-sm bg-active" />
                <div className="typing-dots inline-flex gap-1 text-muted">
                  <span />
                  <span />
                  <span />
                </div>
                <div className="size-4 animate-spin rounded-full border-2 border-line-strong border-t-transparent" data-testid="spinner" />
              </Panel>
            </div>
          </Section>

          <Section title="Dialogs and menus">
            <Row>
              <Dialogs />
            </Row>
            <Menus />
          </Section>
        </div>
      </div>
    </MotionRoot>
  );
}
