/*
 * Defines the snapshot as a plain struct of values, together with the limits it reports and the
 * table that ties each member to its JSON key. The builder fills a View, the shell adds its
 * hot-key members, and the result is then compared with the last one published and serialized. The
 * struct holds the data and its defaults, while the table holds the names and the order. A new
 * member therefore needs a place in both.
 */
#pragma once
// `View`: the complete snapshot the page draws. The page keeps no state of its own: it renders the
// newest View it received. The core loop builds one every pass (`view::view`, builder.h), writes the
// two hot-key members itself, and publishes it only when it is unequal to the last one published.
//
//   View v = view::view(core, now);
//   v.ptt_key_active = status.active;
//   if (!last || v != *last) { std::string json; v.serialize(json); ... }
//
// Every member is written in every snapshot, in table order (see records.h for the JSON and
// equality rules); the page's own copy of this contract is frontend/src/store/view.ts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/view/records.h"
#include "runtime/identity.h"

namespace dovrin::view {

// The fixed values the page is told.
inline constexpr std::string_view kVersion = identity::kVersion;
// The page gets this range through vad_min_db and vad_max_db, so it needs no copy of the numbers.
// The span is 60 dB.
inline constexpr float kVadMinDb = -70.0f;
inline constexpr float kVadMaxDb = -10.0f;
// The same bounds as the clamp in route.cpp, which spells them as the literals 6 and 100. Change
// both together, or the page would offer values that routing then alters: with a maximum of 120
// here, a chosen 110 would still arrive as 100.
inline constexpr float kAttenMinDb = 6.0f;
inline constexpr float kAttenMaxDb = 100.0f;
// Reported to the page as max_gain. Routing a user volume checks only that the gain is finite, so
// this bound is not applied at that step.
inline constexpr float kMaxGain = 2.0f;
inline constexpr std::uint64_t kChatMaxChars = 2000;
// 26,214,400 bytes. The product is computed as int before it is widened, which is fine at this
// size, but a limit of 2048 MiB or more would overflow unless a factor is made 64-bit first.
inline constexpr std::uint64_t kFileMaxBytes = 25 * 1024 * 1024;
// Five files of kFileMaxBytes each come to 131,072,000 bytes.
inline constexpr std::uint64_t kFilesPerMessage = 5;
// 8,388,608 bytes, a bound of its own and lower than kFileMaxBytes, so a file can be within the
// file limit and still be over this one.
inline constexpr std::uint64_t kPreviewMaxBytes = 8 * 1024 * 1024;

// Each member owns its data or is a plain value, and nearly all scalars have a default, so a fresh
// View is well defined: the connect screen, a closed microphone, empty lists and the fixed limits
// already in place. Optionals mark what may be missing, so an absent id stays distinct from id 0
// and an absent error from an empty text.
struct View {
  // Braces are needed because std::string converts from a string_view only explicitly. The
  // snapshot holds its own copy of the text.
  std::string version{kVersion};
  Screen screen = Screen::Connect;
  ConnView conn;
  bool stale = false;            // channels and users kept from a lost connection
  bool auto_connecting = false;  // the running attempt was started automatically
  std::optional<std::string> error;
  std::optional<std::string> settings_kept;  // the unreadable settings file's new place, until dismissed
  // Kept apart from me_person below: they are two separate ids, and either can be absent without
  // the other.
  std::optional<std::uint32_t> me;
  std::string server;
  std::string name;
  std::string token;
  std::string server_name;
  std::optional<InviteView> invite;
  // A plain number from 0 to 255 with no absent state, so 0 is both the default and a valid value.
  std::uint8_t avatar = 0;
  std::string avatar_photo;  // written also when empty
  bool photos = false;
  bool photo_busy = false;
  std::optional<std::string> photo_error;
  std::vector<ChannelView> channels;
  std::vector<UserView> users;
  std::optional<std::uint32_t> me_person;
  std::vector<PersonView> people;
  std::optional<std::uint32_t> channel;  // our voice channel; while stale, the one we were in
  // Deafening therefore sets both flags. To tell a plain mute from a deafened state, read
  // `deafened` as well.
  bool muted = false;                    // true also while deafened
  bool deafened = false;
  bool ptt_held = false;
  bool sending = false;
  // A view enum, separate from the appcore::TransmitMode that route.cpp produces from the page's
  // word.
  Transmit transmit = Transmit::VoiceActivity;
  // The default of 0 lies above vad_max_db, outside the range reported next to it, so a real
  // snapshot needs this value filled in.
  float vad_threshold_db = 0.0f;
  float vad_min_db = kVadMinDb;
  float vad_max_db = kVadMaxDb;
  Ns ns = Ns::Off;
  // As with the threshold, the default is outside its own range of 6 to 100 and has to be replaced
  // by the real setting.
  float atten_db = 0.0f;
  float atten_min_db = kAttenMinDb;
  float atten_max_db = kAttenMaxDb;
  std::vector<NsUnavailableView> ns_unavailable;  // the suppressors this program lacks
  // The limits travel as ordinary members. They stay the same from one snapshot to the next, so
  // they never cause a publish by themselves.
  float max_gain = kMaxGain;
  std::optional<std::string> input_device;   // absent: the system default
  std::optional<std::string> output_device;  // absent: the system default
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::vector<ChatView> chat;  // the shown chat window, oldest first
  std::optional<std::uint32_t> open_text;
  std::vector<std::uint32_t> typing;  // people typing in the open text channel
  std::optional<std::uint32_t> chat_target;
  std::uint64_t chat_seq = 0;
  std::uint64_t chat_epoch = 0;
  bool chat_ready = false;
  std::uint64_t call_chat_unseen = 0;
  // Optional because 0 is a possible number; absence is what says there is no divider.
  std::optional<std::uint64_t> chat_divider;
  // This flag and the next three describe the two ends of the chat window: chat_more goes with
  // chat_loading_older, and chat_newer with chat_loading_newer. Each end has its own loading flag,
  // so both can be loading at once.
  bool chat_more = false;
  bool chat_loading_older = false;
  bool chat_newer = false;
  bool chat_loading_newer = false;
  // Replying and editing are independent optionals; the type itself does not rule out that both
  // are present.
  std::optional<ReplyingView> chat_replying;
  std::optional<EditingView> chat_editing;
  // Not optional, unlike its neighbours: a JumpView is part of the snapshot even when no jump is
  // going on.
  JumpView chat_jump;
  std::uint64_t chat_jump_missed = 0;
  std::optional<SearchView> search;
  std::optional<PinsView> pins;
  std::uint64_t chat_max_chars = kChatMaxChars;
  std::vector<UploadView> uploads;
  std::vector<DownloadView> downloads;
  std::uint64_t file_max_bytes = kFileMaxBytes;
  std::uint64_t files_per_message = kFilesPerMessage;
  std::uint64_t preview_max_bytes = kPreviewMaxBytes;
  // Any figure that changes in here makes the snapshot unequal to the last one, and so causes a
  // publish.
  std::optional<StatsView> stats;
  Mic mic = Mic::Closed;
  TestView test;
  ShareView share;
  std::optional<std::uint32_t> watching;
  std::optional<std::string> watch_error;
  CameraView camera;
  // The page changes this, mini_window and native_video through the Routed kinds MenuBar,
  // MiniWindow and NativeVideo, which the core loop handles itself instead of passing them to the
  // core as events.
  bool menu_bar = false;
  bool mini_window = false;
  bool echo_cancellation = false;
  bool mic_test = false;
  bool mic_test_hear = false;
  bool native_video = false;
  // The only flag that starts out true. It says whether native video can be used, while
  // native_video says whether it is switched on.
  bool native_video_supported = true;
  bool sounds = false;
  // Separate from `sounds`, so the volume can still be shown while sounds are off. Floats here
  // should be finite: a NaN would make the snapshot differ even from an identical one, and it
  // would be published on every pass. Routing refuses such values when the page sends them.
  float sound_volume = 0.0f;
  NotificationsView notifications;
  std::optional<std::string> ptt_key;
  // Fill this and ptt_key_error after the builder returns and before the comparison. If the
  // comparison came first, a fresh false would be held against a published true, and the snapshot
  // would look changed on every pass while the key is active.
  bool ptt_key_active = false;               // the shell's: the builder leaves it false
  std::optional<std::string> ptt_key_error;  // the shell's: the builder leaves it absent

  // Appends the compact JSON object. Cannot fail: a float that is not finite is written as null.
  void serialize(std::string& out) const;
  // Member by member (see records.h); a NaN member makes the snapshot unequal to every other.
  bool operator==(const View&) const;
};

}  // namespace dovrin::view

namespace dovrin::proto::members {

// Stands after View because pointers to its members need the complete type, and in this namespace
// because a specialization must be declared in a namespace that encloses its primary template.
// serialize and operator== are only declared inside View, which lets the table follow it.
template <>
struct Table<view::View> : ViewTable<view::View> {
  using V = view::View;
  // Each entry pairs a JSON key with a pointer to a member, and the order here is the order in the
  // JSON. The keys are typed by hand in camelCase, so the compiler cannot catch a mix-up: swapping
  // &V::menu_bar and &V::mini_window still builds, as both are bool. A forgotten entry builds too.
  // Keys must match the page's copy of the contract exactly.
  static constexpr auto fields = std::tuple{always("version", &V::version),
                                            always("screen", &V::screen),
                                            always("conn", &V::conn),
                                            always("stale", &V::stale),
                                            always("autoConnecting", &V::auto_connecting),
                                            always("error", &V::error),
                                            always("settingsKept", &V::settings_kept),
                                            always("me", &V::me),
                                            always("server", &V::server),
                                            always("name", &V::name),
                                            always("token", &V::token),
                                            always("serverName", &V::server_name),
                                            always("invite", &V::invite),
                                            always("avatar", &V::avatar),
                                            always("avatarPhoto", &V::avatar_photo),
                                            always("photos", &V::photos),
                                            always("photoBusy", &V::photo_busy),
                                            always("photoError", &V::photo_error),
                                            always("channels", &V::channels),
                                            always("users", &V::users),
                                            always("mePerson", &V::me_person),
                                            always("people", &V::people),
                                            always("channel", &V::channel),
                                            always("muted", &V::muted),
                                            always("deafened", &V::deafened),
                                            always("pttHeld", &V::ptt_held),
                                            always("sending", &V::sending),
                                            always("transmit", &V::transmit),
                                            always("vadThresholdDb", &V::vad_threshold_db),
                                            always("vadMinDb", &V::vad_min_db),
                                            always("vadMaxDb", &V::vad_max_db),
                                            always("ns", &V::ns),
                                            always("attenDb", &V::atten_db),
                                            always("attenMinDb", &V::atten_min_db),
                                            always("attenMaxDb", &V::atten_max_db),
                                            always("nsUnavailable", &V::ns_unavailable),
                                            always("maxGain", &V::max_gain),
                                            always("inputDevice", &V::input_device),
                                            always("outputDevice", &V::output_device),
                                            always("inputs", &V::inputs),
                                            always("outputs", &V::outputs),
                                            always("chat", &V::chat),
                                            always("openText", &V::open_text),
                                            always("typing", &V::typing),
                                            always("chatTarget", &V::chat_target),
                                            always("chatSeq", &V::chat_seq),
                                            always("chatEpoch", &V::chat_epoch),
                                            always("chatReady", &V::chat_ready),
                                            always("callChatUnseen", &V::call_chat_unseen),
                                            always("chatDivider", &V::chat_divider),
                                            always("chatMore", &V::chat_more),
                                            always("chatLoadingOlder", &V::chat_loading_older),
                                            always("chatNewer", &V::chat_newer),
                                            always("chatLoadingNewer", &V::chat_loading_newer),
                                            always("chatReplying", &V::chat_replying),
                                            always("chatEditing", &V::chat_editing),
                                            always("chatJump", &V::chat_jump),
                                            always("chatJumpMissed", &V::chat_jump_missed),
                                            always("search", &V::search),
                                            always("pins", &V::pins),
                                            always("chatMaxChars", &V::chat_max_chars),
                                            always("uploads", &V::uploads),
                                            always("downloads", &V::downloads),
                                            always("fileMaxBytes", &V::file_max_bytes),
                                            always("filesPerMessage", &V::files_per_message),
                                            always("previewMaxBytes", &V::preview_max_bytes),
                                            always("stats", &V::stats),
                                            always("mic", &V::mic),
                                            always("test", &V::test),
                                            always("share", &V::share),
                                            always("watching", &V::watching),
                                            always("watchError", &V::watch_error),
                                            always("camera", &V::camera),
                                            always("menuBar", &V::menu_bar),
                                            always("miniWindow", &V::mini_window),
                                            always("echoCancellation", &V::echo_cancellation),
                                            always("micTest", &V::mic_test),
                                            always("micTestHear", &V::mic_test_hear),
                                            always("nativeVideo", &V::native_video),
                                            always("nativeVideoSupported", &V::native_video_supported),
                                            always("sounds", &V::sounds),
                                            always("soundVolume", &V::sound_volume),
                                            always("notifications", &V::notifications),
                                            always("pttKey", &V::ptt_key),
                                            always("pttKeyActive", &V::ptt_key_active),
                                            always("pttKeyError", &V::ptt_key_error)};
};

}  // namespace dovrin::proto::members
