// The call controls bar: mute, deafen and leave.
import { Headphones, HeadphoneOff, Mic, MicOff, PhoneOff } from "lucide-react";
import { Card, IconButton } from "../kit";
import { dispatch, useView } from "../store/store";

export function CallControls() {
  const v = useView();
  if (v.channel === null) return null;
  return (
    <Card className="pointer-events-auto flex items-center gap-1.5 p-1.5" data-testid="call-controls">
      <IconButton label={v.muted ? "Unmute" : "Mute"} size="lg" tone={v.muted ? "off" : "plain"} onClick={() => dispatch({ type: "toggleMute" })}>
        {v.muted ? <MicOff size={18} aria-hidden /> : <Mic size={18} aria-hidden />}
      </IconButton>
      <IconButton
        label={v.deafened ? "Undeafen" : "Deafen"}
        size="lg"
        tone={v.deafened ? "off" : "plain"}
        onClick={() => dispatch({ type: "toggleDeafen" })}
      >
        {v.deafened ? <HeadphoneOff size={18} aria-hidden /> : <Headphones size={18} aria-hidden />}
      </IconButton>
      <IconButton label="Leave" size="lg" tone="danger" onClick={() => dispatch({ type: "leave" })}>
        <PhoneOff size={18} aria-hidden />
      </IconButton>
    </Card>
  );
}
