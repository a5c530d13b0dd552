/*
 * Builds the View by copying from the application state, one group of members at a time. view
 * takes the state and the voice-test flow out of the core; view_of starts from a default View and
 * lets helpers fill it in, so whatever a helper skips keeps its default. Many enumerations are
 * converted by number with static_cast, so the order of the values on both sides has to stay the
 * same. Time comes in as a parameter, apart from the wall clock that the state carries for
 * notification pauses.
 */
#include "desktop/view/builder.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "appcore/voice_test/test_flow.h"
#include "client/audio/dsp/gain.h"
#include "desktop/view/chat_view.h"

namespace dovrin::view {

namespace {

using appcore::AppState;

// Converts by number, so both enumerations need the same values in the same order. An empty
// optional stays empty.
template <typename To, typename From>
std::optional<To> optional_enum(const std::optional<From>& from) {
  if (!from) return std::nullopt;
  return static_cast<To>(*from);
}

// Any value other than Hd becomes Sd.
Quality quality_of(proto::control::Quality q) { return q == proto::control::Quality::Hd ? Quality::Hd : Quality::Sd; }

InviteView invite_view(const appcore::PendingInvite& p) {
  InviteView v;
  v.seq = p.seq;
  v.server = p.invite.address;
  v.name = p.invite.name;
  v.token = p.invite.token;
  v.server_name = p.invite.server_name;
  v.leaves = p.leaves;
  return v;
}

// The channel's level; mentions when none is stored.
NotifyLevel notify_level(const AppState& state, std::uint32_t channel) {
  const auto it = state.notify_levels.find(channel);
  return it == state.notify_levels.end() ? NotifyLevel::Mentions : it->second;
}

// Walks all users once per channel to collect its members, so the cost is channels times users.
// The members come in the iteration order of state.users.
std::vector<ChannelView> channel_views(const AppState& state) {
  std::vector<ChannelView> out;
  out.reserve(state.channels.size());
  for (const auto& c : state.channels) {
    ChannelView v;
    v.id = c.id;
    v.name = c.name;
    v.echo = c.echo;
    v.kind = c.kind;
    for (const auto& [id, user] : state.users) {
      if (user.channel_id == c.id) v.members.push_back(id);
    }
    // A channel without a stored chat keeps the default unread and mention counts.
    if (const auto chat = state.text_chats.find(c.id); chat != state.text_chats.end()) {
      v.unread = chat->second.unread;
      v.mentions = chat->second.mentions;
    }
    v.notify = notify_level(state, c.id);
    v.topic = c.topic;
    out.push_back(std::move(v));
  }
  return out;
}

// Our playback gain for a user, by the user's current name; 1 when none is stored.
float user_volume(const AppState& state, const proto::control::UserInfo& user) {
  const auto it = state.settings.user_volumes.find(user.name);
  // The stored gain is clamped here too, so a setting outside the gain limits is not shown as it
  // stands.
  return it == state.settings.user_volumes.end() ? 1.0f : audio::gain::clamp_gain(it->second);
}

std::vector<UserView> user_views(const AppState& state) {
  std::vector<UserView> out;
  out.reserve(state.users.size());
  for (const auto& [id, u] : state.users) {
    UserView v;
    v.id = id;
    v.name = u.name;
    v.avatar = u.avatar;
    v.channel_id = u.channel_id;
    v.speaking = state.speaking.contains(id);
    // state.me is optional and an empty one equals no id, so nobody is marked as us until our id
    // is known.
    v.is_me = state.me == id;
    // Local mutes are looked up by name, like the volumes, while speaking and the camera flags go
    // by id. A user who changes name therefore no longer matches the stored entry.
    v.local_muted = state.settings.muted_users.contains(u.name);
    // Deafened implies muted, even when the user has not muted separately.
    v.muted = u.self_muted || u.deafened;
    v.deafened = u.deafened;
    v.volume = user_volume(state, u);
    v.sharing = u.sharing;
    // Without a camera the member keeps its default, which tells "no camera" from a quality.
    if (u.camera) v.camera = quality_of(*u.camera);
    v.camera_paused = state.paused_cameras.contains(id);
    v.camera_hidden = state.hidden_cameras.contains(id);
    v.person_id = u.person_id;
    v.avatar_photo = u.avatar_photo;
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<PersonView> person_views(const AppState& state) {
  std::vector<PersonView> out;
  out.reserve(state.people.size());
  for (const auto& p : state.people) {
    PersonView v;
    v.id = p.id;
    v.name = p.name;
    v.avatar = p.avatar;
    v.online = p.online;
    v.avatar_photo = p.avatar_photo;
    out.push_back(std::move(v));
  }
  return out;
}

// Push-to-talk is tested first, so it wins when both flags are set; with neither set the
// microphone is open.
Transmit transmit_of(const appcore::Settings& s) {
  if (s.ptt_mode) return Transmit::PushToTalk;
  return s.voice_activity ? Transmit::VoiceActivity : Transmit::Open;
}

std::vector<UploadView> upload_views(const AppState& state) {
  std::vector<UploadView> out;
  out.reserve(state.uploads.size());
  for (const auto& u : state.uploads) {
    UploadView v;
    v.key = u.key;
    v.name = u.name;
    // The bytes sit behind a pointer that may be null, and the size then shows as 0.
    v.size = u.bytes ? u.bytes->size() : 0;
    v.sent = u.sent;
    // An upload counts as done once it has a file id, not when sent reaches size.
    v.done = u.file_id.has_value();
    v.error = u.error;
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<DownloadView> download_views(const AppState& state) {
  std::vector<DownloadView> out;
  out.reserve(state.downloads.size());
  for (const auto& [file_id, d] : state.downloads) {
    DownloadView v;
    v.file_id = file_id;
    v.got = d.received;
    v.size = d.size;
    // A path alone is not enough: a download with both a path and an error is not done.
    v.done = d.path.has_value() && !d.error;
    v.error = d.error;
    out.push_back(std::move(v));
  }
  return out;
}

// The echo canceller as the session reports it: 0 not wanted, 1 a device is named, 2 on, 3 unavailable.
std::optional<Aec> aec_of(std::uint8_t status) {
  // A status above 3 has no Aec value, and text() would index past the end of its names, so it
  // becomes null.
  if (status > 3) return std::nullopt;
  return static_cast<Aec>(status);
}

StatsView stats_view(const session::Stats& s, bool mic_open) {
  StatsView v;
  if (s.ns) v.ns_mode = s.ns->text();
  // The echo status and the input rate describe capture, so they keep their defaults unless the
  // microphone is open. The output rate and the drop count are copied either way.
  if (mic_open) {
    v.aec = aec_of(s.echo_status);
    v.input_rate = s.input_rate;
  }
  v.output_rate = s.output_rate;
  v.rx_dropped = s.rx_dropped;
  return v;
}

ShareView share_view(const AppState& state) {
  ShareView v;
  // The phase is cast by number, so ShareState has to list its values in the order of the state's
  // phases.
  v.state = static_cast<ShareState>(state.share.phase);
  if (!state.share.off()) v.fps = state.share.fps;
  v.error = state.share_error;
  return v;
}

NotificationsView notifications_view(const AppState& state) {
  const appcore::Settings& s = state.settings;
  NotificationsView v;
  v.desktop = s.desktop_notifications;
  v.show_text = s.notification_text;
  v.dock_badge = s.dock_badge;
  // The clock is a callable that may be unset; the time is then taken as 0.
  const std::uint64_t now_secs = state.wall_unix_secs ? state.wall_unix_secs() : 0;
  v.paused = s.notify_pause.paused(now_secs);
  // The end time is given only for a timed pause that is still running. A pause that has run out,
  // or one without an end, leaves paused_until at its default.
  if (const auto* until = std::get_if<appcore::Pause::Until>(&s.notify_pause.value); until && v.paused) {
    v.paused_until = until->unix_secs;
  }
  return v;
}

}  // namespace

// Handles three states by name; any other leaves the defaults of ConnView.
ConnView conn_view(const appcore::Conn& conn, rt::Instant now) {
  using appcore::Conn;
  ConnView v;
  if (const auto* c = conn.get_if<Conn::Connecting>()) {
    v.kind = ConnKind::Connecting;
    // The stored count holds earlier attempts, so the running one is one higher: 2 shows as
    // attempt 3. A first connection shows no number.
    if (c->retrying) v.attempt = c->attempts + 1;
  } else if (conn.is<Conn::Connected>()) {
    v.kind = ConnKind::Connected;
  } else if (const auto* w = conn.get_if<Conn::Waiting>()) {
    v.kind = ConnKind::Reconnecting;
    v.attempt = w->attempts + 1;
    // A moment already past is held at zero, since converting a negative float to an unsigned
    // integer is undefined.
    const auto left = w->at > now ? w->at - now : rt::Duration::zero();
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(left);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left - whole);
    // Whole seconds and the remainder are converted apart and added. With 2.3 s left, whole is 2
    // and nanos 300000000, so secs is about 2.3 and ceil gives 3; exactly 2 s stays 2.
    const float secs = static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
    v.retry_in_secs = static_cast<std::uint64_t>(std::ceil(secs));
  }
  return v;
}

CameraView camera_view(const AppState& state) {
  CameraView v;
  v.state = static_cast<CameraState>(state.camera.phase);
  // Device and quality are filled in only while the camera is in use, so values left over from an
  // earlier run do not show.
  if (!state.camera.off()) {
    v.device = state.camera.device;
    v.quality = quality_of(state.camera.quality);
  }
  v.error = state.camera_error;
  if (state.cameras) {
    // emplace creates the list even when no camera was found, which keeps "listed, none there"
    // (empty) apart from "not listed yet" (null).
    auto& list = v.cameras.emplace();
    list.reserve(state.cameras->size());
    for (const auto& c : *state.cameras) {
      CameraDeviceView d;
      d.id = c.id;
      d.name = c.name;
      d.built_in = c.built_in;
      list.push_back(std::move(d));
    }
  }
  v.permission = optional_enum<Permission>(state.camera_permission);
  return v;
}

// An empty photo on our user falls through to the person, whereas the person's photo is returned
// even when empty. Both ids are optional, and an id that is not found also falls through.
std::string own_photo(const AppState& state) {
  if (state.me) {
    if (auto it = state.users.find(*state.me); it != state.users.end() && !it->second.avatar_photo.empty()) {
      return it->second.avatar_photo;
    }
  }
  if (state.me_person) {
    for (const auto& p : state.people) {
      if (p.id == *state.me_person) return p.avatar_photo;
    }
  }
  return {};
}

namespace {

// The screen, the connection, who we are and what the server holds: channels, users, people.
void who_and_where(const AppState& state, rt::Instant now, View& v) {
  const appcore::Settings& s = state.settings;
  v.screen = static_cast<Screen>(state.screen);
  v.conn = conn_view(state.conn, now);
  v.stale = state.stale;
  // The stored flag counts only during a running attempt, so a leftover flag does not show while
  // connected or waiting.
  v.auto_connecting = state.autoconnecting && state.conn.is<appcore::Conn::Connecting>();
  v.error = state.error;
  v.settings_kept = state.settings_kept;
  v.me = state.me;
  v.server = s.server;
  v.name = s.name;
  v.token = s.token;
  v.server_name = state.server_name;
  if (state.invite) v.invite = invite_view(*state.invite);
  v.avatar = s.avatar;
  v.avatar_photo = own_photo(state);
  // Photos need all three: a live connection, a person id of our own and a known server name.
  v.photos = state.connected() && state.me_person && !state.server_name.empty();
  v.photo_busy = state.photo_busy;
  v.photo_error = state.photo_error;
  v.channels = channel_views(state);
  v.users = user_views(state);
  v.me_person = state.me_person;
  v.people = person_views(state);
  // While the state is stale the last voice channel stands in for the current one.
  v.channel = state.stale ? state.last_voice_channel : state.voice_channel;
}

// Our own voice: muting, transmitting, noise suppression and the devices.
void voice(const AppState& state, View& v) {
  const appcore::Settings& s = state.settings;
  // The same rule as for other users in user_views: deafened also shows as muted.
  v.muted = state.muted || state.deafened;
  v.deafened = state.deafened;
  v.ptt_held = state.ptt_held;
  v.sending = state.sending();
  v.transmit = transmit_of(s);
  v.vad_threshold_db = s.vad_threshold_db;
  v.ns = static_cast<Ns>(s.ns);
  v.atten_db = s.atten_db;
  for (const auto& [kind, reason] : state.ns_unavailable) v.ns_unavailable.push_back({static_cast<Ns>(kind), reason});
  v.input_device = s.input_device;
  v.output_device = s.output_device;
  v.inputs = state.inputs;
  v.outputs = state.outputs;
}

// The window, sound, video and notification preferences, and the microphone test.
void preferences(const AppState& state, View& v) {
  const appcore::Settings& s = state.settings;
  v.menu_bar = s.menu_bar;
  v.mini_window = s.mini_window;
  v.echo_cancellation = s.echo_cancellation;
  v.mic_test = state.mic_test_until.has_value();
  // Hearing oneself is shown only during a running test, so this line needs mic_test set just
  // above.
  v.mic_test_hear = v.mic_test && state.mic_test_hear;
  v.native_video = s.native_video;
  v.sounds = s.sounds;
  v.sound_volume = s.cue_volume();
  v.notifications = notifications_view(state);
  v.ptt_key = s.ptt_key;
}

}  // namespace

View view(const appcore::Core& core, rt::Instant now) { return view_of(core.state, test_view(core.test), now); }

// The helpers write to separate members of one fresh View. chat_page relies on that freshness,
// because it returns early without clearing the members of an open text channel.
View view_of(const AppState& state, TestView test, rt::Instant now) {
  View v;
  who_and_where(state, now, v);
  voice(state, v);
  chat_page(state, now, v);
  v.uploads = upload_views(state);
  v.downloads = download_views(state);
  // Without stats from the session the member stays at its default instead of showing zeros as
  // measurements.
  if (state.stats) v.stats = stats_view(*state.stats, state.mic == appcore::Mic::Open);
  v.mic = static_cast<Mic>(state.mic);
  v.test = std::move(test);
  v.share = share_view(state);
  v.watching = state.watching;
  v.watch_error = state.watch_error;
  v.camera = camera_view(state);
  preferences(state, v);
  return v;
}

TestView test_view(const appcore::voice_test::TestFlow& flow) {
  namespace vt = appcore::voice_test;
  TestView v;
  // The variant's index is used as the phase, so the alternatives of the flow's phase have to
  // stand in the order of TestPhase.
  v.phase = static_cast<TestPhase>(flow.phase.value.index());
  v.record_secs = 10;
  // The level outside a recording; a running one overwrites it below.
  v.level_db = -100.0f;
  if (const auto* r = flow.phase.get_if<vt::Phase::Recording>()) {
    // The share of the recording done so far: half of kRecordSamples gives 0.5.
    v.progress = static_cast<float>(r->samples) / static_cast<float>(vt::kRecordSamples);
    v.level_db = r->level_db;
  } else if (const auto* p = flow.phase.get_if<vt::Phase::Processing>()) {
    v.progress = p->progress;
  }
  // Takes the longer of the two lists, so 3 modes with no clips yet still give 3 labels.
  const std::size_t labels = std::max(flow.modes.size(), flow.clips.size());
  v.labels.reserve(labels);
  for (std::size_t i = 0; i < labels; ++i) v.labels.push_back(vt::label_name(i));
  v.best = flow.best;
  v.robotic = flow.robotic;
  v.playing = flow.playing;
  if (const auto* revealed = flow.phase.get_if<vt::Phase::Revealed>()) {
    // The modes behind the labels stay empty until the reveal, though best may be set earlier.
    for (const auto& label : revealed->result.labels) v.modes.push_back(label.mode);
    // best is an index into flow.modes. It is checked against the size first, and an index past
    // the end leaves the winner unset.
    if (flow.best && *flow.best < flow.modes.size()) v.winner = static_cast<Ns>(flow.modes[*flow.best].kind);
  }
  v.saved = flow.notice;
  if (const auto* failed = flow.phase.get_if<vt::Phase::Failed>()) v.error = failed->error;
  return v;
}

}  // namespace dovrin::view
