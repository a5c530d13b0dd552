// A text field's onChange as React runs it: on an "input" or a "change" event whose value differs from
// the one the field last reported or was drawn with. preact/compat answers every "input" and never
// "change", so code (and tests) that set a value and send "change" would go unheard.
// compat first: its element hook must already be in place so that this one runs before it.
import "preact/compat";
import { options, type VNode } from "preact";

type Handler = (event: Event) => unknown;
type FieldProps = { onChange?: unknown; onChangeCapture?: unknown; type?: unknown; value?: unknown };

// Kinds whose onChange preact/compat already leaves on the "change" event.
const ownChange = /fil|che|rad/;
const reported = new WeakMap<EventTarget, string>();

/**
 * The props a text field's onChange becomes: one handler on "input" and on "change", run only when the
 * field's value differs from the one it last reported or, when controlled, was drawn with.
 */
export function textChangeProps(handler: Handler, drawn: unknown): { onChange: Handler; onChangeCapture: Handler } {
  const changed: Handler = (event) => {
    const field = event.currentTarget as HTMLInputElement | null;
    if (!field) return handler(event);
    const last = drawn !== undefined && drawn !== null ? String(drawn) : reported.get(field);
    if (field.value === last) return;
    reported.set(field, field.value);
    return handler(event);
  };
  return { onChange: changed, onChangeCapture: changed };
}

const next = options.vnode;
options.vnode = (vnode: VNode) => {
  if (vnode.type === "input" || vnode.type === "textarea") {
    const props = vnode.props as FieldProps;
    if (typeof props.onChange === "function" && props.onChangeCapture === undefined && !ownChange.test(String(props.type ?? ""))) {
      Object.assign(props, textChangeProps(props.onChange as Handler, props.value));
    }
  }
  next?.(vnode);
};
