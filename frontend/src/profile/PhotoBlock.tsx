// The profile photo: the own avatar, the buttons to upload, change or remove a photo, the line under
// them, and the crop dialog between picking a file and saving.
import { useRef, useState } from "react";
import { AnimatePresence } from "motion/react";
import { ImageIcon, Trash2 } from "lucide-react";
import { transport } from "../bridge";
import { Button } from "../kit";
import type { Action, View } from "../store/view";
import { PhotoCropDialog } from "./PhotoCropDialog";
import { Avatar } from "../people/Avatar";
import { ownPhoto } from "../people/rules";

export const PHOTO_ACCEPT = "image/png,image/jpeg,image/webp,image/heic,image/heif,.heic,.heif";

export function PhotoBlock({ view, dispatch }: { view: View; dispatch(action: Action): void }) {
  const picker = useRef<HTMLInputElement>(null);
  const [file, setFile] = useState<{ blob: Blob; seq: number } | null>(null);
  const picks = useRef(0);
  const [error, setError] = useState<string | null>(null);
  const hasPhoto = view.avatarPhoto !== "";
  const disabled = view.photoBusy || view.conn.kind !== "connected";
  const shownError = error ?? view.photoError;

  let line: React.ReactNode;
  if (view.photoBusy) line = <span className="text-muted">Saving…</span>;
  else if (shownError)
    line = (
      <span role="alert" className="text-danger">
        {shownError}
      </span>
    );
  else line = <span className="text-muted">{hasPhoto ? "Everyone sees your photo instead of the avatar below." : "PNG, JPEG, WebP or HEIC. Everyone sees it instead of the avatar below."}</span>;

  return (
    <section className="flex flex-col gap-2" data-testid="photo-block">
      <h3 className="text-sm font-semibold">Photo</h3>
      <div className="flex items-center gap-4">
        <Avatar name={view.name || "?"} avatar={view.avatar} photo={ownPhoto(view)} size={84} />
        <div className="flex flex-col gap-2">
          <div className="flex flex-wrap gap-2">
            <Button variant="primary" size="sm" icon={<ImageIcon size={14} aria-hidden />} disabled={disabled} onClick={() => picker.current?.click()}>
              {hasPhoto ? "Change photo" : "Upload photo"}
            </Button>
            {hasPhoto && (
              <Button size="sm" icon={<Trash2 size={14} aria-hidden />} disabled={disabled} onClick={() => dispatch({ type: "removeAvatarPhoto" })}>
                Remove photo
              </Button>
            )}
          </div>
          <p className="text-xs" data-testid="photo-line">
            {line}
          </p>
        </div>
      </div>
      <input
        ref={picker}
        type="file"
        accept={PHOTO_ACCEPT}
        hidden
        data-testid="photo-picker"
        onChange={(e) => {
          const picked = e.target.files?.[0];
          // Cleared, so that the same file can be picked again.
          e.target.value = "";
          if (!picked) return;
          setError(null);
          picks.current += 1;
          setFile({ blob: picked, seq: picks.current });
        }}
      />
      <AnimatePresence>
        {file && (
          <PhotoCropDialog
            key={file.seq}
            file={file.blob}
            onSave={(photo) => transport.setAvatarPhoto(photo)}
            onClose={(err) => {
              setFile(null);
              if (err) setError(err);
            }}
          />
        )}
      </AnimatePresence>
    </section>
  );
}
