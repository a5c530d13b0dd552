// React's Profiler on preact: `onRender(id, phase, actualDuration, baseDuration, startTime, commitTime)`
// after each commit in which the Profiler or anything inside it was drawn. The renderer's hooks are
// installed only once a Profiler is first drawn, so a page without one pays nothing.
import { options, type ComponentChildren, type VNode } from "preact";

export interface ProfilerProps {
  id: string;
  onRender(id: string, phase: "mount" | "update", actualDuration: number, baseDuration: number, startTime: number, commitTime: number): void;
  children?: ComponentChildren;
}

// The renderer's internal hooks: `__r` before a component draws, `__c` once a commit is done; a
// vnode's parent is `__`.
interface Internal {
  __r?(vnode: VNode): void;
  __c?(root: VNode, queue: unknown[]): void;
}
type Linked = VNode & { __?: Linked | null; __c?: object | null };

const pending = new Map<Linked, number>();
const mounted = new WeakSet<object>();
let installed = false;

function install(): void {
  installed = true;
  const hooks = options as typeof options & Internal;
  const render = hooks.__r;
  hooks.__r = (vnode) => {
    for (let at = vnode as Linked | null | undefined; at; at = at.__) {
      if (at.type === Profiler && !pending.has(at)) pending.set(at, performance.now());
    }
    render?.(vnode);
  };
  const commit = hooks.__c;
  hooks.__c = (root, queue) => {
    commit?.(root, queue);
    if (pending.size === 0) return;
    const now = performance.now();
    const drawn = [...pending];
    pending.clear();
    for (const [profiler, start] of drawn) {
      const instance = profiler.__c;
      const phase = instance && mounted.has(instance) ? "update" : "mount";
      if (instance) mounted.add(instance);
      const props = profiler.props as ProfilerProps;
      props.onRender(props.id, phase, now - start, now - start, start, now);
    }
  };
}

export function Profiler({ children }: ProfilerProps): ComponentChildren {
  return children;
}

// The first Profiler's own draw must already count, so the hooks go in before it is drawn.
const vnodeHook = options.vnode;
options.vnode = (vnode: VNode) => {
  if (!installed && vnode.type === Profiler) install();
  vnodeHook?.(vnode);
};
