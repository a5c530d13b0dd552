// The chips of files refused before reading, kept beside the native side's uploads and cleared by the
// same events that clear those: a send, another chat target, a lost connection.
import { useCallback, useRef, useState } from "react";
import { transport } from "../bridge";
import type { Upload } from "../bridge/transport";
import { dispatch } from "../store/store";
import type { UploadView, View } from "../store/view";
import { sortAttachments } from "./refusals";

export interface RefusedUploads {
  /** The native side's uploads followed by the refused chips. */
  uploads: UploadView[];
  /** Sends the files that can be sent and adds a chip for each refused one. */
  attach(files: Iterable<Upload>): void;
  /** Removes a chip of either kind. */
  remove(key: number): void;
  /** Forgets the refused chips (the message they belonged to was sent). */
  clear(): void;
}

export function useRefusedUploads(view: Pick<View, "uploads" | "fileMaxBytes" | "chatTarget" | "conn">): RefusedUploads {
  const [refused, setRefused] = useState<UploadView[]>([]);
  const scope = `${view.conn.kind} ${view.chatTarget}`;
  const [shownScope, setShownScope] = useState(scope);
  if (scope !== shownScope) {
    setShownScope(scope);
    setRefused([]);
  }
  const lowestKey = useRef(0);
  const attach = useCallback(
    (files: Iterable<Upload>) => {
      const { send, refused: more } = sortAttachments(files, view.fileMaxBytes, lowestKey.current);
      lowestKey.current -= more.length;
      for (const f of send) transport.attachFile(f);
      if (more.length) setRefused((was) => [...was, ...more]);
    },
    [view.fileMaxBytes],
  );
  const remove = useCallback((key: number) => {
    if (key < 0) setRefused((was) => was.filter((u) => u.key !== key));
    else dispatch({ type: "removeUpload", key });
  }, []);
  const clear = useCallback(() => setRefused([]), []);
  return { uploads: refused.length ? [...view.uploads, ...refused] : view.uploads, attach, remove, clear };
}
