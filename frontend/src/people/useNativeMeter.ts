// A meter component's link to the shell's meters: while the shell draws the meter, the component
// stops drawing it (its ticker callback is not registered and its canvas is left clear).
import { useEffect, useRef, useState, type RefObject } from "react";
import { transport } from "../bridge";
import { useMotionReduced } from "../store/appearance";
import { NativeMeters, type MeterLook } from "./nativeMeters";

let meters: NativeMeters | null = null;

/** This page's meters drawn by the shell, made on first use over the installed transport. */
export function nativeMeters(): NativeMeters {
  return (meters ??= new NativeMeters({
    send: (list) => transport.nativeMeters(list),
    frame: (cb) => void requestAnimationFrame(cb),
    now: () => performance.now(),
    doc: document,
  }));
}

/**
 * Offers the meter at `ref` with the look `look` to the shell while the transport can draw meters
 * and motion is not reduced; true while the shell draws it. `key` names everything the look depends
 * on: when it changes, the meter is measured and sent again.
 */
export function useNativeMeter(ref: RefObject<Element | null>, look: () => MeterLook, key: string): boolean {
  const reduced = useMotionReduced();
  const offered = transport.can.nativeMeters && !reduced;
  const [native, setNative] = useState(false);
  const lookRef = useRef(look);
  lookRef.current = look;
  useEffect(() => {
    const el = ref.current;
    if (!offered || !el || nativeMeters().failed) return;
    const cancel = nativeMeters().register(el, () => lookRef.current(), setNative);
    return () => {
      cancel();
      setNative(false);
    };
  }, [offered, ref]);
  useEffect(() => {
    if (offered) nativeMeters().schedule();
  }, [offered, key]);
  return offered && native;
}
