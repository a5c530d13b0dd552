// Event subscriptions whose registration completes asynchronously.

/**
 * Registers a listener through `register` (which resolves with its removal function once the
 * listener is in place) and returns a cancel function. Cancelling before registration completes
 * removes the listener as soon as it is confirmed. `active()` tells the handler whether to pass
 * events on (false after cancelling).
 */
export function subscribe(register: () => Promise<() => void>, label: string): { cancel: () => void; active: () => boolean } {
  let cancelled = false;
  let remove: (() => void) | null = null;
  register().then(
    (unlisten) => {
      if (cancelled) unlisten();
      else remove = unlisten;
    },
    (err) => console.warn("listen", label, err),
  );
  return {
    cancel: () => {
      if (cancelled) return;
      cancelled = true;
      const r = remove;
      remove = null;
      r?.();
    },
    active: () => !cancelled,
  };
}
