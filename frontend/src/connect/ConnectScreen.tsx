// The connect screen: the card shown while the core connects by itself, or the form for server,
// name and token with the invite paste field, the connection error, and below the card the update
// button and the voice test.
import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { AnimatePresence, m, type HTMLMotionProps } from "motion/react";
import { ArrowRight, AudioLines, AudioWaveform, Check, Clock, KeyRound, Link, Loader2, Lock, Server, User } from "lucide-react";
import { Alert, Button, Card, IconTile, TextField, cx, springs } from "../kit";
import { dispatch, useView } from "../store/store";
import { thisDevice } from "../store/platform";
import type { View } from "../store/view";
import { UpdateButton } from "../updates/UpdateButton";
import { CardShadow } from "../kit/CardShadow";
import { Wave } from "./Wave";
import { EXAMPLE_ADDRESS, MAX_NAME_UNITS, addressOk, nameFieldError, placeError, serverFieldError } from "./form";
import { parseInvite } from "./invite";

const cardMotion = {
  initial: { opacity: 0, y: 24, scale: 0.97 },
  animate: { opacity: 1, y: 0, scale: 1 },
  transition: springs.gentle,
};

/**
 * A card of this screen. The circles drifting behind it repaint it a few times a second, and without a
 * GPU a CSS shadow is blurred again at each repaint; its shadow is a picture painted once instead.
 */
function ScreenCard({ className, children, ...rest }: Omit<HTMLMotionProps<"div">, "style">) {
  return (
    <m.div {...cardMotion} className="relative w-full">
      <CardShadow />
      <Card className={cx("relative", className)} style={{ boxShadow: "none" }} {...rest}>
        {children}
      </Card>
    </m.div>
  );
}

/** An invite opened while not connected: it is answered on this screen. */
const pendingInvite = (v: View) => (v.invite && v.invite.leaves === null ? v.invite : null);

export function ConnectScreen() {
  const view = useView();
  const invite = pendingInvite(view);
  return (
    <div className="relative flex h-full w-full flex-col items-center overflow-y-auto px-6 pt-12 pb-4" data-testid="connect-screen">
      <Wave />
      {/* Centred by its margins, so a card taller than the window overflows downward and scrolls. */}
      <div className="relative my-auto flex w-full max-w-[440px] flex-col items-center gap-2">
        {view.autoConnecting ? <AutoConnectCard server={view.server} /> : <ConnectForm key={invite?.seq ?? 0} />}
        <UpdateButton />
        <Button variant="ghost" size="sm" icon={<AudioWaveform size={15} aria-hidden />} onClick={() => dispatch({ type: "openVoiceTest" })}>
          Test your mic and headphones first
        </Button>
      </div>
    </div>
  );
}

function AutoConnectCard({ server }: { server: string }) {
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => cancel.current?.focus(), []);
  return (
    <ScreenCard className="flex w-full flex-col items-center gap-3 p-8 text-center" data-testid="auto-connect">
      <IconTile solid size={48}>
        <Loader2 size={22} className="animate-spin" aria-hidden />
      </IconTile>
      <h1 className="text-lg font-semibold">Connecting…</h1>
      <p className="text-muted">
        to <span className="font-medium text-fg selectable">{server}</span>
      </p>
      <Button ref={cancel} onClick={() => dispatch({ type: "disconnect" })}>
        Cancel
      </Button>
    </ScreenCard>
  );
}

function Heading({ view, firstRun }: { view: View; firstRun: boolean }) {
  const invite = pendingInvite(view);
  const [title, sub] = invite
    ? [`Join ${invite.serverName || invite.server}?`, "You opened an invite. Check the details, then connect."]
    : firstRun
      ? ["Welcome to Dovrin", "Talk with your crew on a server one of you runs."]
      : ["Welcome back", "Crystal-clear voice with your crew, on your own server."];
  return (
    <div className="flex flex-col items-center gap-2 text-center">
      <IconTile solid size={40} className="wobble">
        <AudioLines size={22} aria-hidden />
      </IconTile>
      <h1 className="text-xl font-semibold">{title}</h1>
      <p className="text-muted">{sub}</p>
    </div>
  );
}

const SERVER_ID = "connect-server";
const NAME_ID = "connect-name";
const TOKEN_ID = "connect-token";
const INVITE_ID = "connect-invite";

function ConnectForm() {
  const view = useView();
  // Decided once when the form is created (the form is created again for a new invite).
  const [initial] = useState(() => {
    const invite = pendingInvite(view);
    const firstRun = !invite && view.server.trim() === "" && view.name.trim() === "";
    return {
      firstRun,
      server: invite ? invite.server : view.server,
      name: invite && invite.name !== "" ? invite.name : view.name,
      token: invite ? invite.token : view.token,
    };
  });
  const { firstRun } = initial;
  const invite = pendingInvite(view);
  const [server, setServer] = useState(initial.server);
  const [name, setName] = useState(initial.name);
  const [token, setToken] = useState(initial.token);
  const [submitted, setSubmitted] = useState(false);
  const [linkOpen, setLinkOpen] = useState(firstRun);
  const [link, setLink] = useState("");
  const [linkError, setLinkError] = useState<string | null>(null);
  const [filled, setFilled] = useState(false);
  const connectButton = useRef<HTMLButtonElement>(null);

  const connecting = view.conn.kind === "connecting";
  const placed = placeError(view.error);
  const serverError = serverFieldError(server, submitted) ?? placed.server;
  const nameError = nameFieldError(name, submitted) ?? placed.name;

  const submit = (e?: FormEvent) => {
    e?.preventDefault();
    if (connecting) return;
    setSubmitted(true);
    if (!addressOk(server)) {
      document.getElementById(SERVER_ID)?.focus();
      return;
    }
    if (name.trim() === "" || name.length > MAX_NAME_UNITS) {
      document.getElementById(NAME_ID)?.focus();
      return;
    }
    dispatch({ type: "connect", server, name, token });
  };

  const enterSubmits = (e: KeyboardEvent<HTMLFormElement>) => {
    if (e.key === "Enter" && (e.target as HTMLElement).tagName === "INPUT" && !e.nativeEvent.isComposing) submit(e);
  };

  const readLink = (text: string) => {
    if (text.trim() === "") {
      setLinkError(null);
      return;
    }
    const result = parseInvite(text);
    if (!result.ok) {
      setLinkError(`That link doesn't work: ${result.error}.`);
      return;
    }
    const got = result.invite;
    setServer(got.server);
    setToken(got.token);
    if (got.name !== "") setName(got.name);
    setLink("");
    setLinkError(null);
    if (!firstRun) setLinkOpen(false);
    setFilled(true);
    if (firstRun) {
      requestAnimationFrame(() => (got.name !== "" ? connectButton.current : document.getElementById(NAME_ID))?.focus());
    }
  };

  const onLinkChange = (text: string) => {
    const pasted = text.length > link.length + 1;
    setLink(text);
    setLinkError(null);
    if (pasted) readLink(text);
  };

  const filledNote = (
    <AnimatePresence initial={false}>
      {filled && (
        <m.p
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          className="flex items-center gap-1.5 text-sm text-live"
          role="status"
          data-testid="invite-filled"
        >
          <Check size={14} aria-hidden />
          Filled in from the invite. Check your name, then connect.
        </m.p>
      )}
    </AnimatePresence>
  );

  const linkControl = linkOpen ? (
    <div className="flex flex-col gap-1.5">
      <TextField
        id={INVITE_ID}
        label="Invite link"
        icon={<Link size={15} aria-hidden />}
        placeholder="dovrin://join?…"
        autoFocus
        value={link}
        error={linkError}
        help={firstRun ? "Got one from whoever runs the server? Paste it here and the rest fills itself in." : "Fills in the fields above"}
        onChange={onLinkChange}
        onBlur={() => readLink(link)}
      />
      {filledNote}
    </div>
  ) : (
    <div className="flex flex-wrap items-center gap-3">
      <Button
        variant="ghost"
        size="sm"
        icon={<Link size={14} aria-hidden />}
        onClick={() => {
          setLinkOpen(true);
          setFilled(false);
        }}
      >
        Paste an invite link
      </Button>
      {filledNote}
    </div>
  );

  return (
    <ScreenCard className="w-full p-6">
      <Heading view={view} firstRun={firstRun} />
      <form aria-label="Connect to a server" className="mt-4 flex flex-col gap-2.5" onSubmit={submit} onKeyDown={enterSubmits} noValidate>
        {firstRun && (
          <>
            {linkControl}
            <div className="flex items-center gap-3 text-xs text-faint">
              <span className="h-px flex-1 bg-line" />
              or fill it in yourself
              <span className="h-px flex-1 bg-line" />
            </div>
          </>
        )}
        <div className="flex flex-col gap-1.5">
          <TextField
            id={SERVER_ID}
            label="Server address"
            hint={firstRun ? undefined : "Tailscale IP : port"}
            icon={<Server size={15} aria-hidden />}
            placeholder={EXAMPLE_ADDRESS}
            value={server}
            error={serverError}
            help={firstRun ? "Ask whoever runs the server: a Tailscale address and port." : undefined}
            onChange={setServer}
          />
          {/* Compared trimmed: the core remembers the trimmed address, and a blank is no other server. */}
          {view.server.trim() !== "" && view.server.trim() !== server.trim() && (
            <Button variant="ghost" size="sm" className="self-start" icon={<Clock size={13} aria-hidden />} onClick={() => setServer(view.server)}>
              Recent: {view.server}
            </Button>
          )}
        </div>
        <TextField
          id={NAME_ID}
          label="Your name"
          icon={<User size={15} aria-hidden />}
          placeholder="How friends see you"
          autoFocus={!firstRun && view.name.trim() === ""}
          value={name}
          error={nameError}
          help={firstRun ? "You can change it later." : undefined}
          onChange={setName}
        />
        <TextField
          id={TOKEN_ID}
          label="Invite token"
          type="password"
          icon={<KeyRound size={15} aria-hidden />}
          placeholder="From the server owner"
          value={token}
          error={placed.token}
          help={firstRun ? "Comes with the address. Leave it empty if you didn't get one." : undefined}
          onChange={setToken}
        />
        {!invite && !firstRun && linkControl}
        <AnimatePresence initial={false}>
          {placed.notice && (
            <Alert key="notice" tone={placed.notice.permanent ? "warn" : "danger"} title={placed.notice.title}>
              {placed.notice.hint}
            </Alert>
          )}
        </AnimatePresence>
        {placed.serverHint && !serverFieldError(server, submitted) && <p className="text-sm text-muted">{placed.serverHint}</p>}
        <Button
          ref={connectButton}
          variant="primary"
          size="lg"
          className={cx("w-full", connecting && "shimmer cursor-wait disabled:pointer-events-auto")}
          disabled={connecting}
          onClick={() => submit()}
          data-testid="connect-button"
        >
          {connecting ? (
            <>
              <Loader2 size={16} className="animate-spin" aria-hidden />
              Connecting…
            </>
          ) : (
            <>
              Connect
              <ArrowRight size={16} aria-hidden />
            </>
          )}
        </Button>
        {invite && !connecting && (
          <Button className="w-full" onClick={() => dispatch({ type: "dismissInvite" })}>
            Cancel
          </Button>
        )}
        <p className="flex items-center justify-center gap-1.5 text-xs text-faint">
          <Lock size={12} aria-hidden />
          Remembered on {thisDevice} in an owner-only file · v{view.version}
        </p>
      </form>
    </ScreenCard>
  );
}
