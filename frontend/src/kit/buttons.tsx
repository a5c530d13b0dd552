// Buttons: text buttons, icon-only buttons, the caret button style, chips and choice cards.
import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from "react";
import { m, type HTMLMotionProps } from "motion/react";
import { ChevronUp } from "lucide-react";
import { cx } from "./cx";
import { springs } from "./motion";

type ButtonAttrs = Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type">;

export type ButtonVariant = "primary" | "outline" | "ghost" | "danger";
export type ButtonSize = "sm" | "md" | "lg";

const VARIANTS: Record<ButtonVariant, string> = {
  primary: "bg-accent text-on-accent hover:opacity-85 disabled:opacity-35",
  outline: "border border-line-strong text-fg hover:bg-hover disabled:opacity-50",
  ghost: "text-muted hover:bg-hover hover:text-fg disabled:opacity-50",
  danger: "border border-danger/60 text-danger hover:bg-danger/10 disabled:opacity-50",
};

const SIZES: Record<ButtonSize, string> = {
  sm: "h-8 px-3 text-sm gap-1.5",
  md: "h-9 px-3.5 text-base gap-2",
  lg: "h-12 px-5 text-md gap-2",
};

export interface ButtonProps extends ButtonAttrs {
  variant?: ButtonVariant;
  size?: ButtonSize;
  /** An icon drawn before the text. */
  icon?: ReactNode;
}

/** A text button; always of type button (it never submits a form). */
export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "outline", size = "md", icon, className, children, ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type="button"
      className={cx(
        "inline-flex shrink-0 items-center justify-center rounded-md font-medium whitespace-nowrap select-none",
        "transition-[background-color,color,opacity,transform] duration-(--duration-fast) active:scale-[0.98] disabled:pointer-events-none",
        VARIANTS[variant],
        SIZES[size],
        className,
      )}
      {...rest}
    >
      {icon}
      {children}
    </button>
  );
});

export type IconButtonTone = "plain" | "active" | "solid" | "danger" | "off";

const TONES: Record<IconButtonTone, string> = {
  plain: "text-muted hover:bg-hover hover:text-fg",
  active: "bg-active text-fg",
  solid: "bg-accent text-on-accent disabled:opacity-30",
  danger: "text-danger hover:bg-danger/10",
  off: "bg-danger text-on-danger",
};

const ICON_SIZES = { sm: "size-8", md: "size-9", lg: "size-11" } as const;

export interface IconButtonProps extends ButtonAttrs {
  /** The accessible name, also shown as the tooltip. */
  label: string;
  size?: keyof typeof ICON_SIZES;
  tone?: IconButtonTone;
  children: ReactNode;
}

/** A square icon-only button. */
export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { label, size = "sm", tone = "plain", className, children, ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type="button"
      aria-label={label}
      title={label}
      className={cx(
        "inline-flex shrink-0 items-center justify-center rounded-md",
        "transition-[background-color,color,opacity,transform] duration-(--duration-fast) active:scale-[0.92] disabled:pointer-events-none",
        ICON_SIZES[size],
        TONES[tone],
        className,
      )}
      {...rest}
    >
      {children}
    </button>
  );
});

/** The style of the narrow button beside a control that opens its menu. */
export const caretButtonClass =
  "inline-flex h-8 w-6 shrink-0 items-center justify-center rounded-md text-muted hover:bg-hover transition-colors duration-(--duration-fast)";

/** The narrow button with an upward chevron that opens a control's menu. */
export const CaretButton = forwardRef<HTMLButtonElement, ButtonAttrs & { label: string }>(function CaretButton(
  { label, className, ...rest },
  ref,
) {
  return (
    <button ref={ref} type="button" aria-label={label} title={label} className={cx(caretButtonClass, className)} {...rest}>
      <ChevronUp size={14} aria-hidden />
    </button>
  );
});

export interface ChipProps extends Omit<HTMLMotionProps<"button">, "type"> {
  pressed: boolean;
}

/** A small rounded toggle; appears and leaves scaling from 0.6. */
export function Chip({ pressed, className, children, ...rest }: ChipProps) {
  return (
    <m.button
      type="button"
      aria-pressed={pressed}
      initial={{ opacity: 0, scale: 0.6 }}
      animate={{ opacity: 1, scale: 1 }}
      exit={{ opacity: 0, scale: 0.6 }}
      whileTap={{ scale: 0.92 }}
      transition={springs.pop}
      className={cx(
        "inline-flex h-6 items-center gap-1 rounded-full border px-2.5 text-xs font-medium transition-colors duration-(--duration-fast)",
        pressed ? "border-accent bg-accent/8 text-fg hover:bg-accent/12" : "border-line-strong text-muted hover:text-fg",
        className,
      )}
      {...rest}
    >
      {children}
    </m.button>
  );
}

export interface ChoiceCardProps extends ButtonAttrs {
  selected: boolean;
}

/** A selectable card button. */
export function ChoiceCard({ selected, className, children, ...rest }: ChoiceCardProps) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      className={cx(
        "rounded-lg border bg-raised p-3 text-left transition-[border-color,box-shadow,transform] duration-(--duration-fast) active:scale-[0.98]",
        selected ? "border-accent ring-1 ring-accent" : "border-line hover:border-line-strong",
        className,
      )}
      {...rest}
    >
      {children}
    </button>
  );
}
