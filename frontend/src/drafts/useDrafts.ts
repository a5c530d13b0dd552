// The page's drafts for components: drawn again whenever a draft is stored or removed.
import { useSyncExternalStore } from "react";
import { draftStore, type DraftStore } from "./drafts";

export function useDrafts(): DraftStore {
  const store = draftStore();
  useSyncExternalStore(store.subscribe, store.snapshot);
  return store;
}
