// Files the page refuses before reading them: the native side would refuse them too, but only after
// the whole file had been read into memory and copied across the bridge.
import type { Upload } from "../bridge/transport";
import type { UploadView } from "../store/view";

const MIB = 1_048_576;

/** Why a file of `size` bytes cannot be attached under a limit of `maxBytes`, in the native side's
 * words; null when it can. */
export function uploadRefusal(size: number, maxBytes: number): string | null {
  const mb = Math.round(maxBytes / MIB);
  if (size > maxBytes) return `bigger than ${mb} MB`;
  if (size === 0) return `files must be 1 byte to ${mb} MB`;
  return null;
}

/** Splits attached files into those to send and chips for the refused ones. Refused chips take keys
 * below `lowestKey` counting down, so they never meet the native side's keys (which count up from 1). */
export function sortAttachments(files: Iterable<Upload>, maxBytes: number, lowestKey: number): { send: Upload[]; refused: UploadView[] } {
  const send: Upload[] = [];
  const refused: UploadView[] = [];
  let key = lowestKey;
  for (const file of files) {
    const error = uploadRefusal(file.size, maxBytes);
    if (error === null) send.push(file);
    else refused.push({ key: --key, name: file.name || "pasted", size: file.size, sent: 0, done: false, error });
  }
  return { send, refused };
}
