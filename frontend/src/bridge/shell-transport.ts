// The transport inside the desktop shell: commands, events, binary channels and URI-scheme URLs of
// the shell's script bridge. It keeps no application state and retries nothing.
import { shareUnchanged } from "../store/share";
import type { Action, Levels, NativeMeter, NativeVideoLayout, NativeVideoNote, UpdateStatus, View } from "../store/view";
import { startDoorbellPull, type DoorbellShell } from "./doorbell";
import type { ShellBridge } from "./shell-api";
import { applyChange } from "./snapshot-change";
import { subscribe } from "./subscribe";
import type { Cancel, Transport, Upload } from "./transport";

/** The schemes of chat files and avatar photos. */
export const FILE_SCHEME = "dovrinfile";
export const AVATAR_SCHEME = "dovrinavatar";

/** The headers of an `attach_file` upload: the name ("pasted" when it has none) and type, percent-encoded. */
export function attachHeaders(file: Upload): Record<string, string> {
  return {
    "x-file-name": encodeURIComponent(file.name ? file.name : "pasted"),
    "x-file-type": encodeURIComponent(file.type ?? ""),
  };
}

/** Creates the shell transport over the shell's script bridge. */
export function createShellTransport(shell: ShellBridge): Transport {
  const doorbell: DoorbellShell = {
    invoke: (command, args) => shell.invoke(command, args),
    listen: (event, handler) => shell.listen(event, handler),
  };

  // Calls a command whose reply nobody waits for; a failure is a console warning with `label`.
  const fire = (command: string, args: Record<string, unknown> | undefined, ...label: unknown[]): void => {
    shell.invoke(command, args).catch((err) => console.warn(...label, err));
  };

  // Listens to `event` (any window, or this one only) and passes payloads on until cancelled.
  const on = <T>(event: string, cb: (payload: T) => void, target: "any" | "window" = "any"): Cancel => {
    const sub = subscribe(
      () => shell.listen(event, (payload) => sub.active() && cb(payload as T), { target }),
      event,
    );
    return sub.cancel;
  };

  const upload = (command: string, file: Upload, headers: Record<string, string>): void => {
    file
      .arrayBuffer()
      .then((bytes) => shell.invoke(command, bytes, { headers }))
      .catch((err) => console.warn(command, err));
  };

  return {
    kind: "shell",
    can: { popOut: true, nativeVideo: true, nativeMeters: shell.nativeMeters === true, softwareDrawing: shell.softwareDrawing !== false, simulated: false },

    onState(cb: (view: View) => void): Cancel {
      // A View arrives whole (parsed afresh) or as a change against the last one, rebuilt over it; in
      // either case what did not change keeps the previous View's objects.
      let last: View | null = null;
      const cancel = startDoorbellPull<View>(
        doorbell,
        "state",
        (view) => {
          last = shareUnchanged(last, view);
          cb(last);
        },
        (change) => applyChange(last, change),
      );
      shell.invoke("hello").catch(() => {});
      return cancel;
    },

    onLevels(cb: (levels: Levels) => void): Cancel {
      return startDoorbellPull<Levels>(doorbell, "levels", cb);
    },

    onChatRestore: (cb) => on<string>("chatRestore", cb),

    onUpdate(cb: (status: UpdateStatus) => void): Cancel {
      let eventSeen = false;
      // Asks for the current status once the listener is in place, so no event can fall between
      // the two; an "update" event that arrives before the reply wins over it.
      const ask = (): void => {
        shell.invoke("update_status").then(
          (status) => {
            if (!eventSeen && sub.active()) cb(status as UpdateStatus);
          },
          () => {},
        );
      };
      const sub = subscribe(
        () =>
          shell
            .listen("update", (payload) => {
              if (!sub.active()) return;
              eventSeen = true;
              cb(payload as UpdateStatus);
            })
            .then(
              (unlisten) => {
                ask();
                return unlisten;
              },
              (err) => {
                ask();
                throw err;
              },
            ),
        "update",
      );
      return sub.cancel;
    },

    checkForUpdate: () => fire("update_check", undefined, "update_check"),
    installUpdate: () => fire("update_install", undefined, "update_install"),

    attachFile: (file) => upload("attach_file", file, attachHeaders(file)),
    setAvatarPhoto: (file) => upload("set_avatar_photo", file, { "x-file-type": file.type ?? "" }),

    fileUrl: (fileId) => shell.convertFileSrc(String(fileId), FILE_SCHEME),
    photoUrl: (personId, photoKey) => shell.convertFileSrc(`${personId}_${photoKey}`, AVATAR_SCHEME),

    openFile: (fileId) => fire("open_file", { fileId }, "open_file"),
    openLink: (url) => fire("open_link", { url }, "open_link"),

    onVideoFrame(cb: (message: ArrayBuffer) => void): Promise<boolean> {
      const channel = shell.channel(cb);
      return shell.invoke("video_frames", { onFrame: channel }).then(
        () => true,
        (err) => {
          console.warn("video_frames", err);
          return false;
        },
      );
    },

    videoCameras: (users) => fire("video_cameras", { users }, "video_cameras"),
    popOutScreen: () => fire("pop_out_screen", undefined, "pop_out_screen"),

    closeScreenPopout(): void {
      shell
        .window("screen")
        .then((w) => w?.close())
        .catch((err) => console.warn("close pop-out", err));
    },

    onScreenPopout: (cb) => on<boolean>("screenPopout", cb),
    compactMode: (on) => fire("compact_mode", { on }, "compact_mode"),
    onCompactMode: (cb) => on<boolean>("compactMode", cb),

    nativeVideoLayout: (layout: NativeVideoLayout) => shell.invoke("native_video_layout", { layout }).then(() => undefined),
    nativeMeters: (meters: NativeMeter[]) => shell.invoke("native_meters", { meters }).then(() => undefined),
    onNativeVideo: (cb) => on<NativeVideoNote>("nativeVideo", cb, "window"),

    dispatch: (action: Action) => fire("dispatch", { action }, "dispatch", action.type),
  };
}
