// The interface kit: every control of the page is drawn from these primitives.
export { Button, IconButton, CaretButton, caretButtonClass, Chip, ChoiceCard } from "./buttons";
export type { ButtonProps, ButtonVariant, ButtonSize, IconButtonProps, IconButtonTone } from "./buttons";
export { FieldLabel, TextField, SelectField, Checkbox, Segmented, Slider } from "./fields";
export type { TextFieldProps, SelectFieldProps, SelectOption, SegmentedOption, SegmentedProps, SliderProps } from "./fields";
export { Dialog, openDialogCount } from "./dialog";
export type { DialogProps } from "./dialog";
export { ContextMenu, MenuItem, MenuSeparator, MenuHeading, placeMenu, useMenuButton } from "./menu";
export { useRovingFocus } from "./roving";
export { Card, Panel, IconTile, SectionLabel, LiveDot, Pill, Badge, Alert, Highlight, Kbd } from "./surfaces";
export type { Tone } from "./surfaces";
export { durations, ease, springs, fadeRise, popIn, collapse, MotionRoot, parseDuration, parseEase } from "./motion";
export { cx } from "./cx";
export { useElementSize } from "./useElementSize";
