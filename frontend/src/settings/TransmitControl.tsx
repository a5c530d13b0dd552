// The transmit mode control: a segmented choice of open mic, voice activity and push-to-talk, and
// the current mode's description under it.
import { AudioWaveform, Hand, Radio } from "lucide-react";
import { Segmented } from "../kit";
import type { Transmit } from "../store/view";

export const TRANSMIT_MODES: { id: Transmit; label: string; icon: React.ReactNode; hint: string; description: (key: string) => string }[] = [
  { id: "open", label: "Open", icon: <Radio size={14} aria-hidden />, hint: "Always sending", description: () => "Your mic is always on while you're in a channel." },
  {
    id: "voiceActivity",
    label: "Voice activity",
    icon: <AudioWaveform size={14} aria-hidden />,
    hint: "Sends when you speak",
    description: () => "Your mic opens when your voice crosses the threshold below.",
  },
  { id: "pushToTalk", label: "Push-to-talk", icon: <Hand size={14} aria-hidden />, hint: "Hold Space to talk", description: (key) => `Your mic opens only while you hold ${key}.` },
];

export function TransmitControl({ value, keyLabel, onChange, markerId }: { value: Transmit; keyLabel: string; onChange(mode: Transmit): void; markerId: string }) {
  const mode = TRANSMIT_MODES.find((m) => m.id === value) ?? TRANSMIT_MODES[1];
  return (
    <div className="flex flex-col gap-2">
      <div>
        <Segmented label="Transmit mode" markerId={markerId} value={value} onChange={onChange} options={TRANSMIT_MODES.map((m) => ({ id: m.id, label: m.label, icon: m.icon, hint: m.hint }))} />
      </div>
      <p className="text-sm text-muted" data-testid="transmit-description">
        {mode.description(keyLabel)}
      </p>
    </div>
  );
}
