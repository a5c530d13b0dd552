// What the chat panes of one page remember beyond their own life: the newest jump number handled
// (a handled jump never repeats when a pane is shown again over the same View) and the reading
// positions of text channels left in the middle of their history.
import { createContext, useContext, useState, type ReactNode } from "react";
import type { U32 } from "../../store/view";
import type { LineAt } from "./machine";

export interface PaneMemory {
  lastJump: number;
  readingPositions: Map<U32, LineAt>;
}

const PaneMemoryContext = createContext<PaneMemory | null>(null);

/** Holds the panes' memory for as long as it is mounted; every chat pane lives inside one. */
export function PaneMemoryProvider({ children }: { children: ReactNode }) {
  const [memory] = useState<PaneMemory>(() => ({ lastJump: 0, readingPositions: new Map() }));
  return <PaneMemoryContext.Provider value={memory}>{children}</PaneMemoryContext.Provider>;
}

/** The memory of the enclosing `PaneMemoryProvider`. */
export function usePaneMemory(): PaneMemory {
  const memory = useContext(PaneMemoryContext);
  if (memory === null) throw new Error("usePaneMemory outside PaneMemoryProvider");
  return memory;
}
