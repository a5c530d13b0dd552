// The microphone options menu: devices, transmit mode, noise suppression, the voice test and the
// voice settings.
import { AudioLines, Settings } from "lucide-react";
import { ContextMenu, MenuHeading, MenuItem, MenuSeparator } from "../kit";
import { pttKeyLabel } from "../keys/accelerator";
import { isMac, modKey } from "../store/platform";
import { dispatch } from "../store/store";
import { nsCardReason, nsShown, nsUnavailableReason } from "../settings/ns";
import type { NsMode, View } from "../store/view";

/** The device choices of one section: the default, the listed names, and a chosen one no longer present. */
export function deviceChoices(list: readonly string[], chosen: string | null): { device: string | null; label: string }[] {
  const out: { device: string | null; label: string }[] = [{ device: null, label: "System default" }];
  for (const name of list) out.push({ device: name, label: name });
  if (chosen !== null && !list.includes(chosen)) out.push({ device: chosen, label: `${chosen} (not connected)` });
  return out;
}

export const MIC_MENU_WIDTH = 268;

const NS_ITEMS: { ns: NsMode; title: string; hint: string }[] = [
  { ns: "off", title: "Off", hint: "no delay" },
  { ns: "light", title: "Light", hint: "10 ms" },
  { ns: "strong", title: "Strong", hint: "30 ms" },
];

export function MicOptionsMenu({ view: v, x, y, onClose, onVoiceSettings }: { view: View; x: number; y: number; onClose(): void; onVoiceSettings?: () => void }) {
  return (
    <ContextMenu x={x} y={y} label="Microphone options" onClose={onClose} width={MIC_MENU_WIDTH}>
      <MenuHeading>Input device</MenuHeading>
      {deviceChoices(v.inputs, v.inputDevice).map((d) => (
        <MenuItem key={`i${d.label}`} checked={d.device === v.inputDevice} onSelect={() => dispatch({ type: "setInputDevice", device: d.device })}>
          {d.label}
        </MenuItem>
      ))}
      <MenuSeparator />
      <MenuHeading>Output device</MenuHeading>
      {deviceChoices(v.outputs, v.outputDevice).map((d) => (
        <MenuItem key={`o${d.label}`} checked={d.device === v.outputDevice} onSelect={() => dispatch({ type: "setOutputDevice", device: d.device })}>
          {d.label}
        </MenuItem>
      ))}
      <MenuSeparator />
      <MenuHeading>Transmit</MenuHeading>
      <MenuItem checked={v.transmit === "voiceActivity"} onSelect={() => dispatch({ type: "setTransmit", mode: "voiceActivity" })}>
        Voice activity
      </MenuItem>
      <MenuItem checked={v.transmit === "pushToTalk"} hint={pttKeyLabel(v.pttKey, isMac)} onSelect={() => dispatch({ type: "setTransmit", mode: "pushToTalk" })}>
        Push-to-talk
      </MenuItem>
      <MenuItem checked={v.transmit === "open"} onSelect={() => dispatch({ type: "setTransmit", mode: "open" })}>
        Open mic
      </MenuItem>
      <MenuSeparator />
      <MenuHeading>Noise suppression</MenuHeading>
      {NS_ITEMS.map(({ ns, title, hint }) => {
        const missing = nsUnavailableReason(v, ns);
        return (
          <MenuItem
            key={ns}
            checked={nsShown(v) === ns}
            hint={missing === null ? hint : "unavailable"}
            title={missing === null ? undefined : nsCardReason(missing)}
            disabled={missing !== null}
            onSelect={() => dispatch({ type: "setNs", ns })}
          >
            {title}
          </MenuItem>
        );
      })}
      <MenuSeparator />
      <MenuItem icon={<AudioLines size={15} />} onSelect={() => dispatch({ type: "openVoiceTest" })}>
        Voice test
      </MenuItem>
      <MenuItem icon={<Settings size={15} />} hint={`${modKey},`} onSelect={() => onVoiceSettings?.()}>
        Voice settings…
      </MenuItem>
    </ContextMenu>
  );
}
