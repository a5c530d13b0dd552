// The one object through which the page talks to the native side: the desktop shell's transport or,
// without the shell, the demo transport. Both offer the same operations.
import type { Action, Levels, NativeMeter, NativeVideoLayout, NativeVideoNote, UpdateStatus, View } from "../store/view";

/** Stops a subscription. Calling it again does nothing. */
export type Cancel = () => void;

/** A file to upload: a File, or a Blob (a pasted picture) that may have no name. */
export type Upload = Blob & { name?: string };

/** What a transport can do that another cannot: components ask this, never which transport it is. */
export interface TransportAbilities {
  /** A watched screen can pop out into a window of its own. */
  readonly popOut: boolean;
  /** Cameras can be drawn by the native side, in layers under the page. */
  readonly nativeVideo: boolean;
  /** Level meters can be drawn by the native side, over the page, from the levels it has itself. */
  readonly nativeMeters: boolean;
  /** The window is drawn without hardware GL: compositing the page over native layers is costly. */
  readonly softwareDrawing: boolean;
  /** The server is simulated (the demo): the page says so and offers the simulation's own commands. */
  readonly simulated: boolean;
}

export interface Transport {
  /** "shell" inside the desktop shell, "mock" for the demo transport. */
  readonly kind: "shell" | "mock";
  readonly can: TransportAbilities;
  onState(cb: (view: View) => void): Cancel;
  onLevels(cb: (levels: Levels) => void): Cancel;
  onChatRestore(cb: (text: string) => void): Cancel;
  onUpdate(cb: (status: UpdateStatus) => void): Cancel;
  checkForUpdate(): void;
  installUpdate(): void;
  attachFile(file: Upload): void;
  setAvatarPhoto(file: Upload): void;
  fileUrl(fileId: number): string;
  photoUrl(personId: number, photoKey: string): string;
  openFile(fileId: number): void;
  openLink(url: string): void;
  /** Opens this window's video channel; resolves with whether the native side accepted it. */
  onVideoFrame(cb: (message: ArrayBuffer) => void): Promise<boolean>;
  videoCameras(userIds: number[]): void;
  popOutScreen(): void;
  closeScreenPopout(): void;
  onScreenPopout(cb: (open: boolean) => void): Cancel;
  compactMode(on: boolean): void;
  onCompactMode(cb: (open: boolean) => void): Cancel;
  /** Sends native video tile changes; the caller handles a failure. */
  nativeVideoLayout(layout: NativeVideoLayout): Promise<void>;
  onNativeVideo(cb: (note: NativeVideoNote) => void): Cancel;
  /** Hands over every meter the native side draws for this window from now on; the caller handles a failure. */
  nativeMeters(meters: NativeMeter[]): Promise<void>;
  /** Hands one action to the native side; never awaited. */
  dispatch(action: Action): void;
}
