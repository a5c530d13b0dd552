// Form fields: the label row, a one-line text field, a drop-down, a check box, a segmented radio
// group and a range slider.
import { useId, useRef, type ClipboardEvent, type ReactNode, type KeyboardEvent } from "react";
import { AnimatePresence, m } from "motion/react";
import { Check, ChevronDown } from "lucide-react";
import { cx } from "./cx";
import { collapse, springs } from "./motion";

/** The label row above a field: the label on the left, a small faint hint on the right. */
export function FieldLabel({ text, hint, htmlFor, hintId }: { text: ReactNode; hint?: ReactNode; htmlFor?: string; hintId?: string }) {
  return (
    <div className="mb-1.5 flex items-baseline justify-between gap-3">
      {htmlFor ? (
        <label htmlFor={htmlFor} className="text-sm font-medium text-fg">
          {text}
        </label>
      ) : (
        <span className="text-sm font-medium text-fg">{text}</span>
      )}
      {hint && (
        <span id={hintId} className="text-2xs text-faint">
          {hint}
        </span>
      )}
    </div>
  );
}

/** Text below a field that slides open and shut. */
function Below({ id, text, className }: { id: string; text: ReactNode | null | undefined; className: string }) {
  return (
    <AnimatePresence initial={false}>
      {text ? (
        <m.div key="below" {...collapse} className="overflow-hidden">
          <div id={id} className={cx("pt-1.5", className)}>
            {text}
          </div>
        </m.div>
      ) : null}
    </AnimatePresence>
  );
}

export interface TextFieldProps {
  id?: string;
  label: ReactNode;
  hint?: ReactNode;
  icon?: ReactNode;
  value: string;
  type?: "text" | "password" | "email" | "url" | "search";
  placeholder?: string;
  autoFocus?: boolean;
  /** An error text: the field is invalid while it is given. */
  error?: string | null;
  help?: ReactNode;
  onChange: (value: string) => void;
  /** Receives the pasted plain text. */
  onPaste?: (text: string, e: ClipboardEvent<HTMLInputElement>) => void;
  onBlur?: () => void;
}

/** A labelled one-line input with an optional icon, and an error or help text below it. */
export function TextField({ id, label, hint, icon, value, type = "text", placeholder, autoFocus, error, help, onChange, onPaste, onBlur }: TextFieldProps) {
  const auto = useId();
  const inputId = id ?? `tf-${auto}`;
  const hintId = `${inputId}-hint`;
  const belowId = `${inputId}-below`;
  const input = useRef<HTMLInputElement>(null);
  const described = [hint ? hintId : null, error || help ? belowId : null].filter(Boolean).join(" ") || undefined;
  return (
    <div>
      <FieldLabel text={label} hint={hint} htmlFor={inputId} hintId={hintId} />
      <div
        onMouseDown={(e) => {
          if (e.target !== input.current) {
            e.preventDefault();
            input.current?.focus();
          }
        }}
        className={cx(
          "flex h-10 items-center gap-2 rounded-md border bg-bg px-3 transition-[border-color,box-shadow] duration-(--duration-fast)",
          // An error keeps its danger border (and ring) while the field has focus.
          error ? "border-danger focus-within:ring-2 focus-within:ring-danger/25" : "border-line-strong focus-within:border-accent focus-within:ring-2 focus-within:ring-accent/25",
        )}
      >
        {icon && <span className="shrink-0 text-muted">{icon}</span>}
        <input
          ref={input}
          id={inputId}
          type={type}
          value={value}
          placeholder={placeholder}
          autoFocus={autoFocus}
          spellCheck={false}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          aria-invalid={error ? true : undefined}
          aria-describedby={described}
          onChange={(e) => onChange(e.target.value)}
          onPaste={onPaste ? (e) => onPaste(e.clipboardData.getData("text/plain"), e) : undefined}
          onBlur={onBlur}
          className="h-full min-w-0 flex-1 bg-transparent text-base text-fg outline-none placeholder:text-faint"
        />
      </div>
      <Below id={belowId} text={error || help} className={cx("text-sm", error ? "text-danger" : "text-muted")} />
    </div>
  );
}

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectFieldProps {
  label: ReactNode;
  value: string;
  onChange: (value: string) => void;
  options: SelectOption[];
  help?: ReactNode;
  helpTone?: "muted" | "warn";
}

/** A labelled drop-down. */
export function SelectField({ label, value, onChange, options, help, helpTone = "muted" }: SelectFieldProps) {
  const id = `sf-${useId()}`;
  const warn = helpTone === "warn" && !!help;
  return (
    <div>
      <FieldLabel text={label} htmlFor={id} />
      <div className="relative">
        <select
          id={id}
          value={value}
          onChange={(e) => onChange(e.target.value)}
          aria-describedby={help ? `${id}-help` : undefined}
          className={cx(
            "h-10 w-full appearance-none rounded-md border bg-bg pr-9 pl-3 text-base text-fg outline-none",
            "transition-[border-color,box-shadow] duration-(--duration-fast) focus:border-accent focus:ring-2 focus:ring-accent/25",
            warn ? "border-warn" : "border-line-strong",
          )}
        >
          {options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
        <ChevronDown size={16} className="pointer-events-none absolute top-1/2 right-3 -translate-y-1/2 text-muted" aria-hidden />
      </div>
      <Below id={`${id}-help`} text={help} className={warn ? "text-xs font-bold text-warn" : "text-xs text-faint"} />
    </div>
  );
}

/** A labelled check box. */
export function Checkbox({ label, checked, onChange, disabled }: { label: ReactNode; checked: boolean; onChange: (checked: boolean) => void; disabled?: boolean }) {
  return (
    <label className={cx("inline-flex items-center gap-2 text-base", disabled ? "pointer-events-none opacity-60" : "cursor-pointer")}>
      <span className="relative inline-flex size-4 shrink-0">
        <input
          type="checkbox"
          checked={checked}
          disabled={disabled}
          onChange={(e) => onChange(e.target.checked)}
          className="peer absolute inset-0 size-4 cursor-[inherit] appearance-none rounded-sm border border-line-strong bg-bg checked:border-accent checked:bg-accent"
        />
        <Check size={12} strokeWidth={3} className="pointer-events-none absolute top-0.5 left-0.5 hidden text-on-accent peer-checked:block" aria-hidden />
      </span>
      <span>{label}</span>
    </label>
  );
}

export interface SegmentedOption<T extends string> {
  id: T;
  label: ReactNode;
  hint?: string;
  icon?: ReactNode;
  extra?: ReactNode;
}

export interface SegmentedProps<T extends string> {
  label: string;
  /** Unique on the page: the sliding marker's shared layout id. */
  markerId: string;
  options: SegmentedOption<T>[];
  value: T;
  onChange: (value: T) => void;
}

/** A radio group in one row; the chosen option sits on a marker that slides between options. */
export function Segmented<T extends string>({ label, markerId, options, value, onChange }: SegmentedProps<T>) {
  const move = (e: KeyboardEvent<HTMLDivElement>) => {
    const step = e.key === "ArrowRight" || e.key === "ArrowDown" ? 1 : e.key === "ArrowLeft" || e.key === "ArrowUp" ? -1 : 0;
    if (!step) return;
    e.preventDefault();
    const at = options.findIndex((o) => o.id === value);
    const next = options[(at + step + options.length) % options.length];
    onChange(next.id);
    (e.currentTarget.querySelector(`[data-option="${next.id}"]`) as HTMLElement | null)?.focus();
  };
  return (
    <div role="radiogroup" aria-label={label} onKeyDown={move} className="inline-flex rounded-md border border-line p-0.5">
      {options.map((o) => {
        const on = o.id === value;
        return (
          <button
            key={o.id}
            type="button"
            role="radio"
            aria-checked={on}
            data-option={o.id}
            title={o.hint}
            tabIndex={on ? 0 : -1}
            onClick={() => onChange(o.id)}
            className={cx(
              "relative inline-flex h-8 items-center gap-1.5 rounded-[6px] px-3 text-sm font-medium transition-colors duration-(--duration-fast)",
              on ? "text-on-accent" : "text-muted hover:text-fg",
            )}
          >
            {on && <m.span layoutId={markerId} transition={springs.marker} className="absolute inset-0 rounded-[6px] bg-accent" />}
            <span className="relative inline-flex items-center gap-1.5">
              {o.icon}
              {o.label}
              {o.extra}
            </span>
          </button>
        );
      })}
    </div>
  );
}

export interface SliderProps {
  label: string;
  value: number;
  min: number;
  max: number;
  step?: number;
  onChange: (value: number) => void;
  /** Runs with the current value when the pointer lets go, and after a moving key is released. */
  onCommit?: (value: number) => void;
  onDoubleClick?: () => void;
  title?: string;
  className?: string;
}

const COMMIT_KEY = /^(Arrow|Page)|^(Home|End)$/;

/** A range input; --fill holds the filled part of its track. */
export function Slider({ label, value, min, max, step, onChange, onCommit, onDoubleClick, title, className }: SliderProps) {
  const fill = max > min ? ((value - min) / (max - min)) * 100 : 0;
  const commit = (e: { currentTarget: HTMLInputElement }) => onCommit?.(Number(e.currentTarget.value));
  return (
    <input
      type="range"
      className={cx("slider w-full", className)}
      aria-label={label}
      title={title}
      min={min}
      max={max}
      step={step}
      value={value}
      style={{ "--fill": `${fill}%` } as React.CSSProperties}
      onChange={(e) => onChange(Number(e.target.value))}
      onPointerUp={commit}
      onKeyUp={(e) => {
        if (COMMIT_KEY.test(e.key)) commit(e);
      }}
      onDoubleClick={onDoubleClick}
    />
  );
}
