#pragma once
// `AppState`: the whole client state, changed only by `AppState::update`, one event at a time, on the
// core thread. The reducer reads no clock: every handler uses the instant it is given, so the same
// state, event and instant always give the same commands.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "appcore/event.h"
#include "appcore/search/searches.h"
#include "appcore/settings.h"
#include "appcore/chat/spent_lines.h"
#include "appcore/state/command.h"
#include "appcore/state/conn.h"
#include "appcore/state/connect_params.h"
#include "appcore/state/records.h"
#include "appcore/typing.h"
#include "client/audio/dsp/cues.h"
#include "proto/records.h"
#include "runtime/clock.h"

namespace dovrin::appcore {

using Commands = std::vector<Command>;

// Appends `cmd` for the voice session (as `Command::Session`).
inline void push_session(Commands& out, SessionCmd cmd) { out.emplace_back(Command::Session{std::move(cmd)}); }

class AppState {
 public:
  // Settings and screen.
  Settings settings;
  Screen screen = Screen::Connect;

  // Connection.
  Conn conn;
  bool autoconnecting = false;
  bool stale = false;
  std::optional<ConnectParams> connect_params;
  // The notice of the connect form or the server screen. Each event replaces it on its own; a join
  // that a connected user starts clears it, so that a refusal of the join shows even with the text
  // of the notice before.
  std::optional<std::string> error;
  // Where the settings file that could not be read is kept aside, until the user has seen the notice.
  std::optional<std::string> settings_kept;
  std::string server_name;
  Mic mic = Mic::Closed;
  std::optional<session::Stats> stats;

  // Identity, channels, users and people.
  std::optional<std::uint32_t> me;
  std::optional<std::uint32_t> me_person;
  std::vector<proto::control::ChannelInfo> channels;  // in the server's order
  std::optional<std::uint32_t> voice_channel;
  std::optional<std::uint32_t> last_voice_channel;
  std::optional<std::uint32_t> cued_channel;
  std::optional<std::uint32_t> text_channel;
  std::map<std::uint32_t, proto::control::NotifyLevel> notify_levels;  // never holds Mentions
  std::map<std::uint32_t, proto::control::UserInfo> users;
  std::set<std::uint32_t> speaking;
  std::vector<proto::control::PersonInfo> people;  // in the server's order

  // Chats.
  std::deque<ChatLine> call_chat;  // oldest first, at most 500
  std::optional<std::uint32_t> call_chat_channel;
  bool call_chat_more = false;
  bool call_chat_loading = false;
  std::uint64_t call_chat_unseen = 0;
  std::map<std::uint32_t, TextChat> text_chats;
  SpentLines spent_lines;  // storage the windows gave up; each tick frees a slice of it
  std::uint64_t chat_seq = 0;
  std::uint64_t chat_epoch = 0;
  std::uint64_t jump_seq = 0;
  std::uint64_t jump_id = 0;
  std::uint64_t jump_missed = 0;
  std::uint64_t history_seq = 0;
  std::map<std::uint32_t, std::pair<PendingMark, rt::Instant>> pending_marks;
  std::map<std::uint32_t, rt::Instant> mark_sent_at;
  double mark_tokens = 8.0;  // at most 8, refilled at 2 per second
  std::optional<rt::Instant> mark_tokens_at;
  Typing typing;
  Searches searches;

  // Composer and transfers.
  std::optional<std::string> sent_text;     // the last message sent, until the server echoes it
  std::optional<std::string> restore_text;  // text to put back into the composer after a refusal
  std::optional<std::pair<std::uint32_t, ReplyDraft>> sent_reply;
  std::vector<Upload> uploads;  // at most 5, keys rising
  std::uint64_t upload_seq = 0;
  std::map<std::uint64_t, Download> downloads;

  // Notifications and invite.
  std::vector<Notification> notifications;  // at most 8
  std::map<std::uint32_t, rt::Instant> notified_at;
  std::set<std::uint32_t> notified;
  std::optional<PendingInvite> invite;
  std::uint64_t invite_seq = 0;

  // Screen share, watching and camera.
  ShareState share;
  std::optional<std::string> share_error;
  std::optional<std::uint32_t> watching;
  std::optional<std::string> watch_error;
  CameraState camera;
  std::optional<std::string> camera_error;
  std::optional<std::vector<video::CameraInfo>> cameras;
  std::optional<CameraPermission> camera_permission;
  std::set<std::uint32_t> hidden_cameras;
  std::set<std::uint32_t> paused_cameras;
  bool photo_busy = false;
  std::optional<std::string> photo_error;

  // Devices, voice and window.
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  bool muted = false;
  bool deafened = false;
  bool ptt_held = false;
  bool focused = true;
  bool at_bottom = true;
  std::optional<rt::Instant> mic_test_until;
  bool mic_test_hear = false;
  // The noise suppressors this program cannot build, and why (their models were not built in).
  std::vector<std::pair<NsKind, std::string>> ns_unavailable;

  // The values last sent to the voice session; absent is unknown and forces the next send.
  struct Gate {
    bool muted = false;  // muted or deafened
    bool open = false;   // the push-to-talk gate
    bool operator==(const Gate&) const = default;
  };
  struct VoiceState {
    bool muted = false;
    bool deafened = false;
    bool operator==(const VoiceState&) const = default;
  };
  std::optional<Gate> sent_gate;
  std::optional<bool> sent_deafened;
  std::optional<VoiceState> sent_voice_state;
  std::optional<std::optional<float>> sent_voice_activity;  // outer: known; inner: the threshold or off
  std::optional<bool> sent_mic_test;                        // the hear flag of the running test sent; absent: none sent

  // The wall clock for the notification pause, set by the caller; the reducer never reads a clock.
  std::function<std::uint64_t()> wall_unix_secs;

  AppState() = default;
  explicit AppState(Settings loaded) : settings(std::move(loaded)) {}

  // Applies one event at `now` and returns the commands to run, in order. Never fails: an event that
  // does not apply changes nothing. Every call ends with the voice-session sync.
  Commands update(Event event, rt::Instant now);

  // Whether our voice goes out: connected, neither muted nor deafened, the gate open, not in the voice test.
  bool sending() const;

  // The connect command for the current settings and flags, remembered as `connect_params`.
  Command start_connect(std::optional<std::uint32_t> channel);
  // Forgets what the session told us (identity, roster, voice bookkeeping).
  void clear_session();
  // Forgets what belongs to the server (chats, marks, notification state, people, search).
  void forget_server();
  // After a lost link: the session is forgotten but channels, users (without video) and `me` stay shown.
  void go_stale();
  // Ends our screen share, watching and camera; stop commands only for what was running.
  void end_video(Commands& out);
  // Whether we receive `user_id`'s camera: we are in a voice channel, the user is there with a camera
  // on, and its tile is neither hidden nor paused.
  bool receives_camera(std::uint32_t user_id) const;
  // Empties the call chat when `voice_channel` moved away from the channel it holds.
  void chat_follow_channel();
  // Shows the call chat instead of a text channel.
  void show_voice_chat();

  // A cue, when sounds are on and connected.
  void cue(audio::Cue cue, Commands& out) const;
  // The Join cue on arriving in a channel other than the one it last sounded for.
  void joined_cue(bool joined, std::uint32_t channel, Commands& out);
  // The noise suppression the settings ask for (strong limited to 6..100 dB).
  audio::NsMode ns_mode() const;
  // The device choice of the settings.
  audio::DeviceChoice device_choice() const;
  // The voice-activity threshold to send: none in push-to-talk mode or with the gate off.
  std::optional<float> voice_activity() const;
  // Whether the transmit gate is open: not push-to-talk (or the key held), and not in the voice test.
  bool gate_open() const;
  bool connected() const { return conn.is<Conn::Connected>(); }

  // ---- text chat ----

  // Whether `channels` lists `channel` as a text channel.
  bool is_text_channel(std::uint32_t channel) const;
  // The window of `channel`, made empty when there is none.
  TextChat& chat_window(std::uint32_t channel) { return text_chats[channel]; }
  // The window of `channel`, or null.
  TextChat* find_chat(std::uint32_t channel);
  const TextChat* find_chat(std::uint32_t channel) const;

  // The line for a live message from user `from`: the author as `users` knows it ("user {}" when not).
  ChatLine live_line(std::uint64_t id, std::uint32_t from, std::string text, std::uint64_t ts_ms,
                     std::vector<proto::control::FileInfo> files) const;
  // Appends a line to the call chat (at most 500), counting it as seen or unseen.
  void push_chat(ChatLine line);
  // Adds a local notice to the chat being shown.
  void push_notice(std::string text);
  // Whether `user` is us or another session of our person.
  bool is_mine(std::uint32_t user) const;

  // What the chat view shows: the open text channel's window, or the call chat.
  struct ShownChat {
    const std::deque<ChatLine>& lines;
    bool more = false;
    bool loading_older = false;
  };
  ShownChat shown_chat() const;
  // False only while the open text channel's newest page is awaited.
  bool chat_history_ready() const;

  // Shows `channel`'s window, asking for its newest page and pins when not yet done on this connection.
  void open_text_channel(std::uint32_t channel, Commands& out);
  // Scrolls the open window to message `id`, or asks for the page around it. `forced` replaces an
  // outstanding load-around request.
  void jump_to(std::uint64_t id, bool forced, Commands& out);
  // Sends the composer's edit of the message being edited; an unchanged text sends nothing.
  void send_edit(std::string_view text, Commands& out);

  void apply_edited(std::uint32_t channel, std::uint64_t id, std::string text,
                    const std::vector<std::uint32_t>& mentions, bool mentions_all, rt::Instant now);
  void apply_deleted(std::uint32_t channel, std::uint64_t id);
  void apply_reaction(std::uint32_t channel, std::uint64_t id, std::string_view emoji, std::uint32_t person, bool on);
  void apply_pinned(std::uint32_t channel, std::uint64_t id, bool pinned);
  // A history page of our voice channel's chat.
  void apply_history(Page page, bool more);

  // Whether a live message `id` from user `from` raises an unread count (before the reading test).
  bool counts_as_unread(std::uint64_t id, std::uint32_t from) const;
  // Whether the user is reading `channel` at its newest line.
  bool reading(std::uint32_t channel) const;
  // The channel's notification level; mentions when none is stored.
  proto::control::NotifyLevel notify_level(std::uint32_t channel) const;
  // Whether the notification pause holds at the wall clock's current second.
  bool notifications_paused() const;
  // The desktop notification for a new `line` from user `from` in `channel`, when one is due.
  std::optional<Notification> notification(std::uint32_t channel, std::uint32_t from, const ChatLine& line,
                                           rt::Instant now) const;
  std::optional<Notification> notification_for(std::uint32_t channel, bool mine, bool in_call, const ChatLine& line,
                                               rt::Instant now) const;
  // Queues a notification for the shell (at most 8, the oldest dropped).
  void queue_notification(Notification n, rt::Instant now);
  // The number on the dock badge: unread mentions of channels not set to off; 0 with the badge off.
  std::uint64_t dock_badge() const;
  // Marks `channel` read up to its newest line (u64::MAX when an older stretch is shown).
  void mark_channel_read(std::uint32_t channel, rt::Instant now);
  // Sends the marks that are due, as the token bucket allows (8 at once, then 2 per second).
  void send_due_marks(rt::Instant now, Commands& out);

 private:
  void handle(Event&& event, rt::Instant now, Commands& out);
  // One overload per event, per session event and per server message, each in the file of its concept;
  // `handle`, the Session event and the Control event visit them, so a kind without one fails to compile.
  // app_state.cpp: connecting, invites, the tick, muting, the voice test, the session's own events.
  void on(Event::Connect&, rt::Instant, Commands&);
  void on(Event::Disconnect&, rt::Instant, Commands&);
  void on(Event::AutoConnect&, rt::Instant, Commands&);
  void on(Event::Connected&, rt::Instant, Commands&);
  void on(Event::OpenInvite&, rt::Instant, Commands&);
  void on(Event::AcceptInvite&, rt::Instant, Commands&);
  void on(Event::DismissInvite&, rt::Instant, Commands&);
  void on(Event::DismissSettingsNotice&, rt::Instant, Commands&);
  void on(Event::ConnectFailed&, rt::Instant, Commands&);
  void on(Event::ConnectFailedFatal&, rt::Instant, Commands&);
  void on(Event::Session&, rt::Instant, Commands&);
  void on(Event::Tick&, rt::Instant, Commands&);
  void on(Event::SetMuted&, rt::Instant, Commands&);
  void on(Event::ToggleDeafen&, rt::Instant, Commands&);
  void on(Event::OpenVoiceTest&, rt::Instant, Commands&);
  void on(Event::CloseVoiceTest&, rt::Instant, Commands&);
  void on(Event::StartMicTest&, rt::Instant, Commands&);
  void on(Event::StopMicTest&, rt::Instant, Commands&);
  void on(Event::SetMicTestHear&, rt::Instant, Commands&);
  void on(SessionEvent::Speaking&, rt::Instant, Commands&);
  void on(SessionEvent::Stats&, rt::Instant, Commands&);
  void on(SessionEvent::AudioState&, rt::Instant, Commands&);
  void on(SessionEvent::JoinRefused&, rt::Instant, Commands&);
  void on(SessionEvent::Ended&, rt::Instant, Commands&);
  void on(SessionEvent::VideoFrame&, rt::Instant, Commands&);
  void on(SessionEvent::VideoReport&, rt::Instant, Commands&);
  // call.cpp: channels, push-to-talk, transmit mode, sounds, per-user playback, avatar, audio settings.
  void on(Event::Join&, rt::Instant, Commands&);
  void on(Event::Leave&, rt::Instant, Commands&);
  void on(Event::PttDown&, rt::Instant, Commands&);
  void on(Event::PttUp&, rt::Instant, Commands&);
  void on(Event::SetPttKey&, rt::Instant, Commands&);
  void on(Event::SetTransmit&, rt::Instant, Commands&);
  void on(Event::SetVadThreshold&, rt::Instant, Commands&);
  void on(Event::SetSounds&, rt::Instant, Commands&);
  void on(Event::SetSoundVolume&, rt::Instant, Commands&);
  void on(Event::SetUserVolume&, rt::Instant, Commands&);
  void on(Event::SetUserMuted&, rt::Instant, Commands&);
  void on(Event::SetAvatar&, rt::Instant, Commands&);
  void on(Event::SetNs&, rt::Instant, Commands&);
  void on(Event::SetAtten&, rt::Instant, Commands&);
  void on(Event::SetInputDevice&, rt::Instant, Commands&);
  void on(Event::SetOutputDevice&, rt::Instant, Commands&);
  void on(Event::SetEchoCancellation&, rt::Instant, Commands&);
  void on(Event::RefreshDevices&, rt::Instant, Commands&);
  void on(Event::DevicesListed&, rt::Instant, Commands&);
  // chat/events.cpp: the text chat.
  void on(Event::SendChat&, rt::Instant, Commands&);
  void on(Event::LoadOlderChat&, rt::Instant, Commands&);
  void on(Event::LoadNewerChat&, rt::Instant, Commands&);
  void on(Event::OpenText&, rt::Instant, Commands&);
  void on(Event::ShowVoiceChat&, rt::Instant, Commands&);
  void on(Event::WindowFocus&, rt::Instant, Commands&);
  void on(Event::ChatAtBottom&, rt::Instant, Commands&);
  void on(Event::JumpToNewest&, rt::Instant, Commands&);
  void on(Event::JumpTo&, rt::Instant, Commands&);
  void on(Event::ShowMessage&, rt::Instant, Commands&);
  void on(Event::ReplyTo&, rt::Instant, Commands&);
  void on(Event::CancelReply&, rt::Instant, Commands&);
  void on(Event::CancelEdit&, rt::Instant, Commands&);
  void on(Event::DeleteMessage&, rt::Instant, Commands&);
  void on(Event::React&, rt::Instant, Commands&);
  void on(Event::PinMessage&, rt::Instant, Commands&);
  void on(Event::LoadPins&, rt::Instant, Commands&);
  void on(Event::Typing&, rt::Instant, Commands&);
  void on(Event::MarkRead&, rt::Instant, Commands&);
  void on(Event::MarkAllRead&, rt::Instant, Commands&);
  void on(Event::MarkUnread&, rt::Instant, Commands&);
  void on(Event::SetNotify&, rt::Instant, Commands&);
  void on(Event::SetDesktopNotifications&, rt::Instant, Commands&);
  void on(Event::SetNotificationText&, rt::Instant, Commands&);
  void on(Event::SetDockBadge&, rt::Instant, Commands&);
  void on(Event::SetNotifyPause&, rt::Instant, Commands&);
  void on(Event::EditMessage&, rt::Instant, Commands&);
  void on(Event::EditLast&, rt::Instant, Commands&);
  void on(SessionEvent::Chat&, rt::Instant, Commands&);
  void on(SessionEvent::History&, rt::Instant, Commands&);
  void on(SessionEvent::LinkPreview&, rt::Instant, Commands&);
  void on(SessionEvent::ChatRejected&, rt::Instant, Commands&);
  void on(SessionEvent::Control&, rt::Instant, Commands&);
  void on(proto::control::server::ChatEdited&, rt::Instant, Commands&);
  void on(proto::control::server::ChatDeleted&, rt::Instant, Commands&);
  void on(proto::control::server::ReactionChanged&, rt::Instant, Commands&);
  void on(proto::control::server::MessagePinned&, rt::Instant, Commands&);
  void on(proto::control::server::TypingStarted&, rt::Instant, Commands&);
  void on(proto::control::server::Pins&, rt::Instant, Commands&);
  // chat/unread.cpp: read states and notification levels.
  void on(proto::control::server::ReadStates&, rt::Instant, Commands&);
  void on(proto::control::server::ReadState&, rt::Instant, Commands&);
  void on(proto::control::server::NotifyPrefs&, rt::Instant, Commands&);
  // roster.cpp: the server's users, channels, people, name and errors, and the kinds the session
  // answers itself (the chat and video kinds reach the reducer as session events of their own).
  void on(proto::control::server::UserJoined&, rt::Instant, Commands&);
  void on(proto::control::server::UserLeft&, rt::Instant, Commands&);
  void on(proto::control::server::UserMoved&, rt::Instant, Commands&);
  void on(proto::control::server::UserVoiceState&, rt::Instant, Commands&);
  void on(proto::control::server::AvatarChanged&, rt::Instant, Commands&);
  void on(proto::control::server::AvatarPhotoChanged&, rt::Instant, Commands&);
  void on(proto::control::server::ChannelsChanged&, rt::Instant, Commands&);
  void on(proto::control::server::People&, rt::Instant, Commands&);
  void on(proto::control::server::ServerRenamed&, rt::Instant, Commands&);
  void on(proto::control::server::Error&, rt::Instant, Commands&);
  void on(proto::control::server::Welcome&, rt::Instant, Commands&) {}
  void on(proto::control::server::Pong&, rt::Instant, Commands&) {}
  void on(proto::control::server::Chat&, rt::Instant, Commands&) {}
  void on(proto::control::server::ChatRejected&, rt::Instant, Commands&) {}
  void on(proto::control::server::ChatHistory&, rt::Instant, Commands&) {}
  void on(proto::control::server::LinkPreview&, rt::Instant, Commands&) {}
  void on(proto::control::server::KeyframeNeeded&, rt::Instant, Commands&) {}
  void on(proto::control::server::ResendFragments&, rt::Instant, Commands&) {}
  void on(proto::control::server::FramesAcked&, rt::Instant, Commands&) {}
  void on(proto::control::server::LtrRefreshNeeded&, rt::Instant, Commands&) {}
  // search_events.cpp: the message search.
  void on(Event::Search&, rt::Instant, Commands&);
  void on(Event::SearchMore&, rt::Instant, Commands&);
  void on(Event::CloseSearch&, rt::Instant, Commands&);
  void on(proto::control::server::SearchResults&, rt::Instant, Commands&);
  // media/files.cpp, photo.cpp, share.cpp, watching.cpp, camera.cpp.
  void on(Event::AttachFile&, rt::Instant, Commands&);
  void on(Event::RemoveUpload&, rt::Instant, Commands&);
  void on(Event::UploadProgress&, rt::Instant, Commands&);
  void on(Event::UploadDone&, rt::Instant, Commands&);
  void on(Event::DownloadFile&, rt::Instant, Commands&);
  void on(Event::DownloadProgress&, rt::Instant, Commands&);
  void on(Event::DownloadDone&, rt::Instant, Commands&);
  void on(Event::SetAvatarPhoto&, rt::Instant, Commands&);
  void on(Event::RemoveAvatarPhoto&, rt::Instant, Commands&);
  void on(Event::AvatarPhotoDone&, rt::Instant, Commands&);
  void on(Event::StartShare&, rt::Instant, Commands&);
  void on(Event::SharePicked&, rt::Instant, Commands&);
  void on(Event::ShareStarted&, rt::Instant, Commands&);
  void on(Event::ShareEnded&, rt::Instant, Commands&);
  void on(Event::StopShare&, rt::Instant, Commands&);
  void on(SessionEvent::ScreenKeyframe&, rt::Instant, Commands&);
  void on(proto::control::server::ShareStarted&, rt::Instant, Commands&);
  void on(proto::control::server::ShareStopped&, rt::Instant, Commands&);
  void on(proto::control::server::ShareRejected&, rt::Instant, Commands&);
  void on(Event::Watch&, rt::Instant, Commands&);
  void on(Event::Unwatch&, rt::Instant, Commands&);
  void on(Event::RequestKeyframe&, rt::Instant, Commands&);
  void on(proto::control::server::WatchRejected&, rt::Instant, Commands&);
  void on(Event::CameraOn&, rt::Instant, Commands&);
  void on(Event::CameraStarted&, rt::Instant, Commands&);
  void on(Event::CameraEnded&, rt::Instant, Commands&);
  void on(Event::CameraOff&, rt::Instant, Commands&);
  void on(Event::ListCameras&, rt::Instant, Commands&);
  void on(Event::RequestCameraPermission&, rt::Instant, Commands&);
  void on(Event::CamerasListed&, rt::Instant, Commands&);
  void on(Event::HideCamera&, rt::Instant, Commands&);
  void on(Event::ShowCamera&, rt::Instant, Commands&);
  void on(Event::RequestCameraKeyframe&, rt::Instant, Commands&);
  void on(SessionEvent::CameraKeyframe&, rt::Instant, Commands&);
  void on(proto::control::server::CameraStarted&, rt::Instant, Commands&);
  void on(proto::control::server::CameraStopped&, rt::Instant, Commands&);
  void on(proto::control::server::CameraRejected&, rt::Instant, Commands&);
  void on(proto::control::server::CameraPaused&, rt::Instant, Commands&);
  void on(proto::control::server::CameraResumed&, rt::Instant, Commands&);
  // The user `id` as the roster knows it, or null.
  proto::control::UserInfo* find_user(std::uint32_t id);
  // The open text channel's chat; none when no text channel is open or it has no chat yet.
  TextChat* open_chat();
  // Starts editing `found` in `open` (none: nothing to edit).
  void start_edit(TextChat& open, const ChatLine* found);
  void on_tick(rt::Instant now, Commands& out);
  static void push_search(Commands& out, std::optional<search::Request> request);
  void last_step(rt::Instant now, Commands& out);
  void sync_voice(Commands& out);
  void sync_mic_test(rt::Instant now, Commands& out);

  void on_connect(Event::Connect&& e, Commands& out);
  void on_auto_connect(Commands& out);
  void on_connected(Joined&& joined, rt::Instant now, Commands& out);
  // Steps of `on_connected`: the welcome's channels and users (our own row made when missing); the text
  // windows asking again on the new connection; the voice settings changed while connecting.
  void take_roster(Joined& joined, Commands& out);
  void reopen_chats(Commands& out);
  void catch_up_voice_settings(const ConnectParams& params, Commands& out);
  void on_disconnect(Commands& out);
  void on_connect_failed(std::string&& message, rt::Instant now);
  void on_connect_failed_fatal(std::string&& message);
  void on_ended(std::string&& reason, rt::Instant now, Commands& out);
  void open_invite(const InviteUrl& url, Commands& out);
  void on_accept_invite(rt::Instant now, Commands& out);
  void push_stored_volume(std::uint32_t user_id, Commands& out) const;

  void on_send_chat(std::string_view text, Commands& out);
  void on_chat(proto::control::server::Chat&& chat, rt::Instant now);
  void on_chat_rejected(const proto::control::server::ChatRejected& r);
  void on_history(proto::control::server::ChatHistory&& page, Commands& out);
  void on_link_preview(proto::control::server::LinkPreview&& p);
  void on_pins(proto::control::server::Pins&& pins);
  void on_mark_unread(std::uint32_t channel, std::uint64_t id, rt::Instant now);
  void apply_read_state(const proto::control::ReadState& state);
  // Step of the last step: the user reads the open channel, so it is marked read as lines arrive.
  void read_open_channel(rt::Instant now);
  void ptt_up(Commands& out);
  void ns_changed(Commands& out) const;
  void devices_changed(Commands& out) const;
};

// The voice-activity threshold limited to -70..-10 dB; not-a-number gives -70.
float clamp_vad_db(float db);

}  // namespace dovrin::appcore
