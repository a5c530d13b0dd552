// The watched screen kept in view while a text channel is open: a small floating card that leads
// back to the call, with a button that stops watching.
import { m } from "motion/react";
import { X } from "lucide-react";
import { Card, IconButton, popIn } from "../kit";
import { dispatch, useView } from "../store/store";
import { useWindowWidth } from "../people/useWindowWidth";
import { ScreenView } from "./ScreenView";

export function ScreenPreview({ userId }: { userId: number }) {
  const v = useView();
  const width = useWindowWidth();
  const name = v.users.find((u) => u.id === userId)?.name ?? "Someone";
  return (
    <m.div className="group absolute right-4 bottom-24 z-30" style={{ width: width < 640 ? 200 : 280 }} data-testid="screen-preview" {...popIn}>
      <Card className="relative aspect-video overflow-hidden">
        <ScreenView userId={userId} compact />
        <button
          type="button"
          className="absolute inset-0"
          title="Back to the call"
          aria-label={`Watching ${name}'s screen. Back to the call`}
          onClick={() => dispatch({ type: "showVoiceChat" })}
        />
        <IconButton
          label={`Stop watching ${name}'s screen`}
          title="Stop watching"
          className="absolute top-1.5 right-1.5 bg-bg/70 opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
          onClick={() => dispatch({ type: "unwatch" })}
        >
          <X size={14} aria-hidden />
        </IconButton>
      </Card>
    </m.div>
  );
}
