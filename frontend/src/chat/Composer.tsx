// The composer below the message list: a growing box with mention and emoji suggestions
// (SuggestionList.tsx), the reply bar (ReplyBar.tsx), attached files (UploadChips.tsx), the attach,
// emoji and send buttons, and the hint line with the typing indicator and the characters left. Its text is kept per server and channel as a draft.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent } from "react";
import { AnimatePresence } from "motion/react";
import { Paperclip, SendHorizontal, SmilePlus, Volume2 } from "lucide-react";
import { transport } from "../bridge";
import { emojiQuery, emojiSuggestions, insertEmoji } from "../chatmodel/emoji";
import { insertMention, mentionQuery, mentionSuggestions, tokenOf, toDisplay, uniqueToken, type MentionToken } from "../chatmodel/mentions";
import { draftKey } from "../drafts/drafts";
import { useDrafts } from "../drafts/useDrafts";
import { EmojiPicker } from "../emoji/later";
import { cx } from "../kit";
import { dispatch, useView } from "../store/store";
import type { PersonView } from "../store/view";
import { charactersLeft, lengthRefusal, composerState, hintText, placeholderText, type ComposerVariant } from "./composer";
import { fitHeight } from "./fitHeight";
import type { Toaster } from "./toaster";
import { ReplyBar } from "./ReplyBar";
import { SuggestionList, type Suggestions } from "./SuggestionList";
import { TypingIndicator } from "./TypingIndicator";
import { UploadChips } from "./UploadChips";
import type { RefusedUploads } from "./useRefusedUploads";
import { pageEvents } from "../events/pageEvents";

export function Composer({ variant, toast, files }: { variant: ComposerVariant; toast: Toaster; files: RefusedUploads }) {
  const view = useView();
  const page = variant === "page";
  const drafts = useDrafts();
  const box = useRef<HTMLTextAreaElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const key = view.chatTarget === null ? null : draftKey(view.server, view.chatTarget);
  const [shownKey, setShownKey] = useState(key);
  const [text, setText] = useState(() => (key ? (drafts.get(key)?.text ?? "") : ""));
  const [tokens, setTokens] = useState<MentionToken[]>(() => (key ? (drafts.get(key)?.tokens ?? []) : []));
  const [caret, setCaret] = useState(text.length);
  const [highlight, setHighlight] = useState(0);
  const [dismissed, setDismissed] = useState<number | null>(null);
  const [focused, setFocused] = useState(false);
  const [picker, setPicker] = useState(false);
  const pendingCaret = useRef<number | null>(text.length);

  // Another channel or server: its draft, or an empty box.
  if (key !== shownKey) {
    setShownKey(key);
    const d = key ? drafts.get(key) : undefined;
    setText(d?.text ?? "");
    setTokens(d?.tokens ?? []);
    setCaret(d?.text.length ?? 0);
    setDismissed(null);
    pendingCaret.current = d?.text.length ?? 0;
  }

  const state = composerState({ ...view, uploads: files.uploads }, variant, text, tokens);
  const channel = view.channels.find((c) => c.id === view.chatTarget);
  const textOpen = view.openText !== null;

  const latest = useRef({ text, tokens, key, state, view });
  latest.current = { text, tokens, key, state, view };

  useLayoutEffect(() => {
    fitHeight(box.current);
    const at = pendingCaret.current;
    if (at !== null && box.current) {
      pendingCaret.current = null;
      box.current.setSelectionRange(at, at);
    }
  }, [text]);

  const change = useCallback(
    (next: string, nextTokens: MentionToken[], at: number) => {
      const kept = next === "" ? [] : nextTokens;
      const { key: k, view: v } = latest.current;
      setText(next);
      setTokens(kept);
      setCaret(at);
      setHighlight(0);
      pendingCaret.current = at;
      if (k) drafts.update(k, next, kept);
      if (page && v.openText !== null && next.trim() !== "") dispatch({ type: "typing" });
    },
    [drafts, page],
  );

  // Suggestions for the "@" or ":" before the caret, unless dismissed at that position.
  let suggestions: Suggestions | null = null;
  if (page && textOpen && state.canWrite) {
    const q = mentionQuery(text, caret, tokens.map((t) => t.label));
    if (q && q.at !== dismissed) {
      const items = mentionSuggestions(view.people, q.query, view.mePerson);
      if (items.length) suggestions = { kind: "mention", at: q.at, items };
    }
  }
  if (!suggestions && state.canWrite) {
    const q = emojiQuery(text, caret);
    if (q && q.start !== dismissed) {
      const items = emojiSuggestions(q.query);
      if (items.length) suggestions = { kind: "emoji", at: q.start, items };
    }
  }
  const active = suggestions ? Math.min(highlight, suggestions.items.length - 1) : -1;

  const choose = (s: Suggestions, k: number) => {
    if (s.kind === "emoji") {
      const r = insertEmoji(text, s.at, caret, s.items[k].char);
      change(r.text, tokens, r.caret);
      return;
    }
    const token = uniqueToken(tokenOf(s.items[k]), tokens);
    const r = insertMention(text, s.at, caret, token.label);
    change(r.text, tokens.some((t) => t.label === token.label) ? tokens : [...tokens, token], r.caret);
  };

  const acknowledgeAndJump = () => pageEvents.emit("jumpToPresent");

  const send = () => {
    if (!state.canSend) return;
    pageEvents.emit("sent");
    dispatch({ type: "sendChat", text: state.wire.trim() });
    files.clear();
    change("", [], 0);
    setDismissed(null);
  };

  const keys = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (suggestions) {
      const n = suggestions.items.length;
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        setHighlight((active + (e.key === "ArrowDown" ? 1 : n - 1)) % n);
        return;
      }
      if ((e.key === "Enter" && !e.shiftKey) || e.key === "Tab") {
        e.preventDefault();
        choose(suggestions, active);
        return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        setDismissed(suggestions.at);
        return;
      }
    }
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      send();
      return;
    }
    // An empty composer has no line end to go to: End does what the jump button says it does.
    if (e.key === "End" && text === "" && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey) {
      e.preventDefault();
      acknowledgeAndJump();
      return;
    }
    if (e.key === "ArrowUp" && text === "" && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey && textOpen && view.chatEditing === null) {
      e.preventDefault();
      dispatch({ type: "editLast" });
      return;
    }
    if (e.key === "Escape") {
      e.preventDefault();
      if (view.chatReplying) dispatch({ type: "cancelReply" });
      else if (page) acknowledgeAndJump();
      else box.current?.blur();
    }
  };

  const paste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const pasted = [...e.clipboardData.files];
    if (pasted.length === 0) return;
    e.preventDefault();
    files.attach(pasted);
  };

  // A mention asked for from a name in the list or a profile card.
  useEffect(() => {
    const onMention = (person: Pick<PersonView, "id" | "name">) => {
      const { text: t, tokens: toks, view: v, state: st } = latest.current;
      if (v.openText === null || !st.canWrite || !person) return;
      const token = uniqueToken(tokenOf({ kind: "person", person: { ...person, avatar: 0, online: false } }), toks);
      const el = box.current;
      const at = el && document.activeElement === el ? el.selectionStart : t.length;
      const before = t.slice(0, at);
      let after = t.slice(at);
      if (after.startsWith(" ")) after = after.slice(1);
      const head = before + (before === "" || /\s$/.test(before) ? "" : " ") + token.label + " ";
      change(head + after, toks.some((x) => x.label === token.label) ? toks : [...toks, token], head.length);
      el?.focus();
    };
    const onFocus = () => box.current?.focus();
    const offMention = pageEvents.on("mention", onMention);
    const offFocus = pageEvents.on("focusComposer", onFocus);
    return () => {
      offMention();
      offFocus();
    };
  }, [change]);

  // A message the native side could not send comes back into an empty box.
  useEffect(
    () =>
      transport.onChatRestore((restored) => {
        const { text: t, view: v } = latest.current;
        if (t === "") {
          const shown = page ? toDisplay(restored, v.people) : { text: restored, tokens: [] };
          change(shown.text, shown.tokens, shown.text.length);
        }
        toast("error", "Message not sent — your text is back in the box");
      }),
    [change, page, toast],
  );

  // An edit puts the reply aside; when it ends the box takes focus and the reply comes back.
  const lastReply = useRef(view.chatReplying);
  const asideReply = useRef<typeof view.chatReplying>(null);
  const editing = view.chatEditing !== null;
  const wasEditing = useRef(editing);
  useEffect(() => {
    if (editing && !wasEditing.current && textOpen) asideReply.current = lastReply.current;
    if (!editing && wasEditing.current) {
      box.current?.focus();
      const r = asideReply.current;
      asideReply.current = null;
      if (r) dispatch({ type: "replyTo", messageId: r.id });
    }
    wasEditing.current = editing;
    if (!editing) lastReply.current = view.chatReplying;
  }, [editing, textOpen, view.chatReplying]);

  // The box takes focus when the pane appears, unless the search has it.
  useEffect(() => {
    if (!document.activeElement?.closest("[data-search]")) box.current?.focus();
  }, []);

  const left = charactersLeft(state.length, view.chatMaxChars);
  const tooLong = lengthRefusal(state.length, view.chatMaxChars);
  const hint = hintText(variant, focused, editing, page && view.typing.length > 0);
  const placeholder = placeholderText(view, state.canWrite, variant, channel?.name ?? "");
  const listId = "mention-suggestions";

  return (
    // A side panel over the list in narrow windows (--chat-cover) leaves the composer beside it, never under it.
    <div className="relative shrink-0 px-3 pb-1" data-composer={variant} style={{ marginRight: "var(--chat-cover, 0px)" }}>
      {view.chatReplying && textOpen && <ReplyBar replying={view.chatReplying} people={view.people} onCancelled={() => box.current?.focus()} />}
      <UploadChips uploads={files.uploads} onRemove={files.remove} />
      {suggestions && <SuggestionList id={listId} suggestions={suggestions} active={active} onHighlight={setHighlight} onChoose={(k) => choose(suggestions, k)} />}
      <div className={cx("flex items-end gap-1 rounded-lg border bg-raised px-2 py-1.5", state.canWrite ? "border-line" : "border-line opacity-70")}>
        <input
          ref={fileInput}
          type="file"
          multiple
          hidden
          onChange={(e) => {
            files.attach([...(e.currentTarget.files ?? [])]);
            e.currentTarget.value = "";
          }}
        />
        <button
          type="button"
          aria-label="Attach files"
          title="Attach files"
          disabled={!state.canAttach}
          onClick={() => fileInput.current?.click()}
          className="inline-flex size-8 shrink-0 items-center justify-center rounded-md text-muted hover:bg-hover hover:text-fg disabled:opacity-40"
        >
          <Paperclip size={17} aria-hidden />
        </button>
        <div className="relative min-w-0 flex-1">
          <textarea
            ref={box}
            rows={1}
            aria-label="Chat message"
            placeholder={placeholder}
            disabled={!state.canWrite}
            value={text}
            role={suggestions ? "combobox" : undefined}
            aria-expanded={suggestions ? true : undefined}
            aria-controls={suggestions ? listId : undefined}
            aria-autocomplete={suggestions ? "list" : undefined}
            aria-activedescendant={suggestions ? `${listId}-${active}` : undefined}
            onChange={(e) => change(e.currentTarget.value, tokens, e.currentTarget.selectionStart)}
            onSelect={(e) => {
              const at = e.currentTarget.selectionStart;
              if (at !== caret) {
                setCaret(at);
                setHighlight(0);
              }
            }}
            onKeyDown={keys}
            onPaste={paste}
            onFocus={() => setFocused(true)}
            onBlur={() => setFocused(false)}
            className="block max-h-[40vh] w-full resize-none bg-transparent py-1 text-base text-fg outline-none placeholder:text-faint"
          />
          {!page && text === "" && state.canWrite && (
            <span className="pointer-events-none absolute inset-y-0 left-0 flex items-center gap-1 text-base text-faint" aria-hidden>
              Message <Volume2 size={14} /> {channel?.name}
            </span>
          )}
        </div>
        <div className="relative">
          <button
            type="button"
            aria-label="Emoji"
            title="Emoji"
            aria-pressed={picker}
            disabled={!state.canWrite}
            onClick={() => setPicker((p) => !p)}
            className={cx("inline-flex size-8 shrink-0 items-center justify-center rounded-md text-muted hover:bg-hover hover:text-fg disabled:opacity-40", picker && "bg-active text-fg")}
          >
            <SmilePlus size={17} aria-hidden />
          </button>
          <AnimatePresence>
            {picker && (
              <EmojiPicker
                onPick={(emoji) => {
                  const el = box.current;
                  const at = el?.selectionStart ?? text.length;
                  const r = insertEmoji(text, at, at, emoji);
                  change(r.text, tokens, r.caret);
                  setPicker(false);
                  el?.focus();
                }}
                onClose={(back) => {
                  setPicker(false);
                  if (back) box.current?.focus();
                }}
              />
            )}
          </AnimatePresence>
        </div>
        <button
          type="button"
          aria-label="Send"
          title="Send"
          disabled={!state.canSend}
          onClick={send}
          className="inline-flex size-8 shrink-0 items-center justify-center rounded-md text-accent hover:bg-hover disabled:text-faint"
        >
          <SendHorizontal size={17} aria-hidden />
        </button>
      </div>
      <div className="flex h-5 items-center gap-3 px-1 text-2xs text-faint">
        <div className="min-w-0 flex-1">{page && <TypingIndicator />}</div>
        {hint && !tooLong && <span className="truncate">{hint}</span>}
        {tooLong && (
          <span role="status" className="truncate font-semibold text-danger" data-too-long>
            {tooLong}
          </span>
        )}
        {left !== null && (
          <span className={cx("tabular-nums", left < 0 && "font-semibold text-danger")} data-chars-left>
            {left}
          </span>
        )}
      </div>
    </div>
  );
}
