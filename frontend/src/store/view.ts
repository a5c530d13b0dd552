// The records that cross between the native side and the page: the View (the complete snapshot the
// page draws), the Levels (audio meters), and the Action (one user intention sent to the core).
// "| null" marks values that may be null; "?:" marks keys the native side leaves out.

export type U32 = number;

export interface ConnView {
  kind: "idle" | "connecting" | "connected" | "reconnecting";
  attempt: U32 | null;
  retryInSecs: number | null;
}

export interface InviteView {
  seq: number;
  server: string;
  name: string;
  token: string;
  serverName: string;
  leaves: string | null;
}

export type NotifyLevel = "all" | "mentions" | "off";

export interface ChannelView {
  id: U32;
  name: string;
  echo: boolean;
  kind: "voice" | "text";
  members: U32[];
  unread: number;
  mentions: number;
  notify: NotifyLevel;
  topic: string;
}

export interface UserView {
  id: U32;
  name: string;
  avatar: number;
  channelId: U32 | null;
  speaking: boolean;
  isMe: boolean;
  localMuted: boolean;
  muted: boolean;
  deafened: boolean;
  volume: number;
  sharing: number | null;
  camera: "sd" | "hd" | null;
  cameraPaused: boolean;
  cameraHidden: boolean;
  personId: U32 | null;
  avatarPhoto?: string;
}

export interface PersonView {
  id: U32;
  name: string;
  avatar: number;
  online: boolean;
  avatarPhoto?: string;
}

export interface ReplyView {
  id: number;
  name: string;
  avatar: number;
  snippet: string;
  deleted: boolean;
  mine: boolean;
}

export interface ReactionView {
  emoji: string;
  people: U32[];
  mine: boolean;
}

export interface FileView {
  id: number;
  name: string;
  size: number;
  mime: string;
}

export interface PreviewView {
  url: string;
  title: string;
  description: string;
  siteName: string;
  image: number | null;
}

export interface ChatView {
  id: number;
  from: string | null;
  avatar: number;
  person?: U32;
  mine: boolean;
  previews: PreviewView[];
  files: FileView[];
  text: string;
  tsMs: number;
  mentionsMe: boolean;
  reply: ReplyView | null;
  edited: boolean;
  deleted: boolean;
  reactions?: ReactionView[];
  pinned?: boolean;
}

export interface ReplyingView {
  id: number;
  name: string;
  snippet: string;
}

export interface EditingView {
  id: number;
  text: string;
}

export interface JumpView {
  seq: number;
  id: number;
}

export type SearchHas = "file" | "link" | "mention";

export interface SearchResultView {
  channelId: U32;
  person: U32 | null;
  line: ChatView;
  highlights: [U32, U32][];
}

export interface SearchView {
  seq: number;
  query: string;
  channelId: U32 | null;
  from: U32 | null;
  has: SearchHas | null;
  before: number | null;
  after: number | null;
  results: SearchResultView[];
  more: boolean;
  loading: boolean;
  loadingMore: boolean;
  error: string | null;
}

export interface PinsView {
  messages: ChatView[];
  count: number;
  loaded: boolean;
  loading: boolean;
  more: boolean;
  error: string | null;
}

export interface UploadView {
  key: number;
  name: string;
  size: number;
  sent: number;
  done: boolean;
  error: string | null;
}

export interface DownloadView {
  fileId: number;
  got: number;
  size: number;
  done: boolean;
  error: string | null;
}

/** A noise suppressor this program cannot run, and why. */
export interface NsUnavailableView {
  mode: NsMode;
  reason: string;
}

export interface StatsView {
  nsMode: string | null;
  aec: "off" | "active" | "notDefaultDevices" | "unavailable" | null;
  inputRate: U32 | null;
  outputRate: U32 | null;
  rxDropped: number;
}

export interface TestView {
  phase: "idle" | "recording" | "processing" | "listening" | "revealed" | "failed";
  recordSecs: U32;
  progress: number;
  levelDb: number;
  labels: string[];
  best: number | null;
  robotic: boolean[];
  playing: number | null;
  modes: string[];
  winner: string | null;
  saved: string | null;
  error: string | null;
}

export interface ShareView {
  state: "off" | "picking" | "asking" | "starting" | "on";
  fps: number | null;
  error: string | null;
}

export interface CameraDeviceView {
  id: string;
  name: string;
  builtIn: boolean;
}

export interface CameraView {
  state: "off" | "asking" | "starting" | "on";
  device: string | null;
  quality: "sd" | "hd" | null;
  error: string | null;
  cameras: CameraDeviceView[] | null;
  permission: "notDetermined" | "restricted" | "denied" | "authorized" | null;
}

export interface NotificationsView {
  desktop: boolean;
  showText: boolean;
  dockBadge: boolean;
  paused: boolean;
  pausedUntil: number | null;
}

export type Transmit = "voiceActivity" | "pushToTalk" | "open";
export type NsMode = "off" | "light" | "strong";

/** The complete snapshot the native side publishes; replaced whole on every delivery. */
export interface View {
  version: string;
  screen: "connect" | "main" | "voiceTest";
  conn: ConnView;
  stale: boolean;
  autoConnecting: boolean;
  error: string | null;
  /** Where the settings file that could not be read was put aside, until the notice is dismissed. */
  settingsKept: string | null;
  me: U32 | null;
  server: string;
  name: string;
  token: string;
  serverName: string;
  invite: InviteView | null;
  avatar: number;
  avatarPhoto: string;
  photos: boolean;
  photoBusy: boolean;
  photoError: string | null;
  channels: ChannelView[];
  users: UserView[];
  mePerson: U32 | null;
  people: PersonView[];
  channel: U32 | null;
  muted: boolean;
  deafened: boolean;
  pttHeld: boolean;
  sending: boolean;
  transmit: Transmit;
  vadThresholdDb: number;
  vadMinDb: number;
  vadMaxDb: number;
  ns: NsMode;
  attenDb: number;
  attenMinDb: number;
  attenMaxDb: number;
  /** The suppressors this program lacks. */
  nsUnavailable: NsUnavailableView[];
  maxGain: number;
  inputDevice: string | null;
  outputDevice: string | null;
  inputs: string[];
  outputs: string[];
  chat: ChatView[];
  openText: U32 | null;
  typing: U32[];
  chatTarget: U32 | null;
  chatSeq: number;
  chatEpoch: number;
  chatReady: boolean;
  callChatUnseen: number;
  chatDivider: number | null;
  chatMore: boolean;
  chatLoadingOlder: boolean;
  chatNewer: boolean;
  chatLoadingNewer: boolean;
  chatReplying: ReplyingView | null;
  chatEditing: EditingView | null;
  chatJump: JumpView;
  chatJumpMissed: number;
  search: SearchView | null;
  pins: PinsView | null;
  chatMaxChars: number;
  uploads: UploadView[];
  downloads: DownloadView[];
  fileMaxBytes: number;
  filesPerMessage: number;
  previewMaxBytes: number;
  stats: StatsView | null;
  mic: "closed" | "open" | "failed";
  test: TestView;
  share: ShareView;
  watching: U32 | null;
  watchError: string | null;
  camera: CameraView;
  menuBar: boolean;
  miniWindow: boolean;
  echoCancellation: boolean;
  micTest: boolean;
  micTestHear: boolean;
  nativeVideo: boolean;
  nativeVideoSupported: boolean;
  sounds: boolean;
  soundVolume: number;
  notifications: NotificationsView;
  pttKey: string | null;
  pttKeyActive: boolean;
  pttKeyError: string | null;
}

/** The audio meters, published separately from the View. */
export interface Levels {
  preDb: number;
  postDb: number;
  postFrameDb: number;
  transmitting: boolean;
  speakers: [U32, number][];
}

// One member per kind, also when several kinds share their fields.
type A<T extends string, F = object> = T extends string ? { type: T } & F : never;

/** One user intention, sent with `dispatch`; "type" names it, the other members are its fields. */
export type Action =
  | A<"connect", { server: string; name: string; token: string }>
  | A<"disconnect" | "acceptInvite" | "dismissInvite" | "dismissSettingsNotice" | "leave">
  | A<"join", { channelId: U32 }>
  | A<"setMuted", { muted: boolean }>
  | A<"toggleMute" | "toggleDeafen">
  | A<"setSounds", { on: boolean }>
  | A<"setSoundVolume", { volume: number; commit: boolean }>
  | A<"levelsWanted", { wanted: boolean }>
  | A<"pttDown" | "pttUp">
  | A<"setTransmit", { mode: Transmit }>
  | A<"setVadThreshold", { db: number; commit: boolean }>
  | A<"setUserVolume", { userId: U32; gain: number; commit: boolean }>
  | A<"setUserMuted", { userId: U32; muted: boolean }>
  | A<"sendChat", { text: string }>
  | A<"loadOlderChat">
  | A<"openText", { channelId: U32 }>
  | A<"showVoiceChat">
  | A<"windowFocus", { focused: boolean }>
  | A<"chatAtBottom", { atBottom: boolean }>
  | A<"markAllRead">
  | A<"markRead", { channelId: U32 }>
  | A<"markUnread", { channelId: U32; messageId: number }>
  | A<"replyTo", { messageId: number }>
  | A<"cancelReply">
  | A<"editMessage", { messageId: number }>
  | A<"editLast" | "cancelEdit">
  | A<"deleteMessage", { messageId: number }>
  | A<"react", { messageId: number; emoji: string; on: boolean }>
  | A<"typing">
  | A<"pinMessage", { messageId: number; pinned: boolean }>
  | A<"loadPins">
  | A<"jumpTo", { messageId: number }>
  | A<"showMessage", { channelId: U32; messageId: number }>
  | A<
      "search",
      {
        query: string;
        channelId?: U32 | null;
        from?: U32 | null;
        has?: SearchHas | null;
        before?: number | null;
        after?: number | null;
      }
    >
  | A<"searchMore" | "closeSearch" | "loadNewerChat" | "jumpToNewest">
  | A<"setNotify", { channelId: U32; level: NotifyLevel }>
  | A<"setDesktopNotifications" | "setNotificationText" | "setDockBadge", { on: boolean }>
  | A<"pauseNotifications", { until?: number | null }>
  | A<"resumeNotifications">
  | A<"removeUpload", { key: number }>
  | A<"removeAvatarPhoto">
  | A<"downloadFile", { fileId: number; size: number }>
  | A<"setAvatar", { avatar: number }>
  | A<"setNs", { ns: NsMode }>
  | A<"setAtten", { db: number }>
  | A<"setInputDevice" | "setOutputDevice", { device: string | null }>
  | A<"setEchoCancellation", { on: boolean }>
  | A<"refreshDevices" | "startMicTest" | "stopMicTest">
  | A<"setMicTestHear", { on: boolean }>
  | A<"openVoiceTest" | "closeVoiceTest" | "testRecord">
  | A<"testPlay", { label: number }>
  | A<"testStop">
  | A<"testSetBest", { label: number }>
  | A<"testSetRobotic", { label: number; on: boolean }>
  | A<"testReveal" | "testSaveWavs" | "testUseWinner">
  | A<"startShare", { fps: number }>
  | A<"stopShare">
  | A<"watch", { userId: U32 }>
  | A<"unwatch" | "requestKeyframe">
  | A<"cameraOn", { device: string; quality: "sd" | "hd" }>
  | A<"cameraOff" | "listCameras" | "requestCameraPermission">
  | A<"hideCamera" | "showCamera" | "requestCameraKeyframe", { userId: U32 }>
  | A<"setMenuBar", { on: boolean }>
  | A<"setPttKey", { key: string | null }>
  | A<"setMiniWindow" | "setNativeVideo", { on: boolean }>;

/** The name of an action kind. */
export type ActionType = Action["type"];

/** The updater's status, as the event "update" and the command `update_status` carry it. */
export type UpdateStatus =
  | { kind: "idle" | "disabled" | "checking" | "upToDate" }
  | { kind: "available"; version: string; canInstall: boolean }
  | { kind: "downloading"; version: string; percent: number | null }
  | { kind: "installing"; version: string }
  | { kind: "failed"; message: string; version: string | null };

/** A rectangle in the page's CSS pixels. */
export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** One native video tile's placement. */
export interface Place {
  user: U32;
  rect: Rect;
  clip: Rect;
  radius: number;
  fit: "cover" | "contain";
  mirror: boolean;
  z: number;
}

/** The changes of native video tiles that one window sends. */
export interface NativeVideoLayout {
  bg?: [number, number, number] | null;
  place?: Place[];
  remove?: U32[];
}

/** What a level meter looks like: an avatar's rings, speaking bars, the microphone button or a channel's halo. */
export type MeterKind = "ring" | "bars" | "mic" | "halo";

/**
 * One level meter for the shell to draw over the page, where the page would draw it: its picture's
 * box at its largest and the part that shows, whose level moves it (null: this window's microphone),
 * its colours as sRGB components and the geometry its kind draws with.
 */
export interface NativeMeter {
  id: U32;
  kind: MeterKind;
  user: U32 | null;
  box: Rect;
  clip: Rect;
  live: [number, number, number];
  /** mic: the track's and the arc's resting colours. */
  track?: [number, number, number];
  text?: [number, number, number];
  /** ring: the avatar's side; mic: the button's side. */
  size?: number;
  /** ring: the avatar's corner radius. */
  radius?: number;
  /** bars: how many. */
  bars?: number;
  /** ring, bars: held at rest; mic: muted. */
  quiet?: boolean;
  /** halo: someone in the channel speaks. */
  pulsing?: boolean;
  /** How much of the picture's opacity translucent ancestors take away (0 when left out). */
  fade?: number;
  /** halo: the shape of the page over it (the channel's icon), which the picture leaves out. */
  hole?: MeterHole;
  /** The page's boxes drawn over the meter (a tile's name tag), which the shell's picture leaves out. */
  covers?: MeterCover[];
}

/** A box of the page over a meter, with its corners' radius. */
export interface MeterCover {
  box: Rect;
  radius: number;
}

/** A shape of the page over a meter: its box and its coverage, `w` x `h` values 0..255 row by row. */
export interface MeterHole {
  box: Rect;
  w: number;
  h: number;
  alpha: number[];
}

/** The shell's note about one native tile. */
export interface NativeVideoNote {
  user: U32;
  shown: boolean;
}
