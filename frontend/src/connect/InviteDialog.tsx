// The confirmation for an invite opened while connected to another server.
import { useEffect, useRef } from "react";
import { Mail } from "lucide-react";
import { Button, Dialog, IconTile } from "../kit";
import { dispatch } from "../store/store";
import type { InviteView } from "../store/view";

export function InviteDialog({ invite }: { invite: InviteView }) {
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => cancel.current?.focus(), []);
  const dismiss = () => dispatch({ type: "dismissInvite" });
  const title = `Join ${invite.serverName || invite.server}?`;
  return (
    <Dialog label={title} level={60} onClose={dismiss} className="w-full max-w-[400px] p-5">
      <div className="flex items-center gap-3">
        <IconTile solid size={36}>
          <Mail size={17} aria-hidden />
        </IconTile>
        <h2 className="text-md font-semibold">{title}</h2>
      </div>
      <p className="mt-3 text-muted">
        You opened an invite to {invite.server}. Joining disconnects you from {invite.leaves?.trim() ? invite.leaves : "Dovrin"}.
      </p>
      <div className="mt-5 flex justify-end gap-2">
        <Button ref={cancel} onClick={dismiss}>
          Cancel
        </Button>
        <Button variant="primary" onClick={() => dispatch({ type: "acceptInvite" })}>
          Connect
        </Button>
      </div>
    </Dialog>
  );
}
