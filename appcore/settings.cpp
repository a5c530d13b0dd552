/*
 * Turns the preferences record into its JSON file and back, and decides what happens when that
 * file can't be used. A load runs from raw bytes through a UTF-8 check, the removal of a
 * byte-order mark and the parser, and ends by clamping the gains in `user_volumes`. A missing file
 * quietly gives defaults, while a failed read or parse gives defaults marked as refused.
 * `SettingsFile` carries that mark from its load to its next save, which first renames the refused
 * file and only then writes, so the load has to come first on the same object.
 */
#include "appcore/settings.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fmt/format.h>

#include "appcore/settings_members.h"
#include "proto/kind_names.h"
#include "proto/members.h"
#include "proto/utf8.h"
#include "runtime/log.h"

// The layout of `settings.json`: every key always written, in the record's order; a missing key keeps
// its default; the gains of `user_volumes` that JSON cannot hold are written as 1.
namespace dovrin::proto::members {

template <>
struct Table<appcore::Settings> : RecordNamesOf<appcore::Settings> {
  using Settings = appcore::Settings;
  static constexpr auto fields = std::tuple{
      always("server", &Settings::server),
      always("name", &Settings::name),
      always("token", &Settings::token),
      always("avatar", &Settings::avatar),
      always("input_device", &Settings::input_device),
      always("output_device", &Settings::output_device),
      always("ns", &Settings::ns),
      always("atten_db", &Settings::atten_db),
      always("ptt_mode", &Settings::ptt_mode),
      always("voice_activity", &Settings::voice_activity),
      always("vad_threshold_db", &Settings::vad_threshold_db),
      always("user_volumes", &Settings::user_volumes).non_finite_as(1.0),
      always("muted_users", &Settings::muted_users),
      always("menu_bar", &Settings::menu_bar),
      always("mini_window", &Settings::mini_window),
      always("echo_cancellation", &Settings::echo_cancellation),
      always("native_video", &Settings::native_video),
      always("sounds", &Settings::sounds),
      always("sound_volume", &Settings::sound_volume),
      always("auto_connect", &Settings::auto_connect),
      always("desktop_notifications", &Settings::desktop_notifications),
      always("notification_text", &Settings::notification_text),
      always("dock_badge", &Settings::dock_badge),
      always("notify_pause", &Settings::notify_pause),
      always("ptt_key", &Settings::ptt_key),
  };
};

}  // namespace dovrin::proto::members

namespace dovrin::appcore {
namespace {

constexpr std::string_view kTarget = "appcore::settings";

// A playback gain as playback uses it: 0..2, not-a-number as 1.
float clamp_gain(float gain) {
  // Tested first because both comparisons below are false for not-a-number, which would then be
  // returned as it is. Infinities need no test: they end at 2 or 0.
  if (std::isnan(gain)) return 1.0f;
  if (gain < 0.0f) return 0.0f;
  if (gain > 2.0f) return 2.0f;
  return gain;
}

// Missing is kept apart from Failed because only Failed leads to a warning and a refused file.
enum class ReadStatus { Ok, Missing, Failed };

struct ReadResult {
  ReadStatus status = ReadStatus::Ok;
  std::string text;
  std::string error;
};

// Reads the whole file in chunks. `text` counts only when the status is Ok: a read that fails
// midway leaves the part read so far in it.
ReadResult read_text(const std::filesystem::path& path) {
  ReadResult result;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    // Only ENOENT means there is no file. Any other error, such as a denied permission, counts as
    // a refused file, so that a later save doesn't simply replace it.
    result.status = err == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    result.error = std::error_code(err, std::generic_category()).message();
    return result;
  }
  char buffer[16384];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the call before any byte arrived, so the read is repeated.
      if (errno == EINTR) continue;
      result.status = ReadStatus::Failed;
      // The message is built before the close, which may overwrite errno.
      result.error = std::error_code(errno, std::generic_category()).message();
      ::close(fd);
      return result;
    }
    result.text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Checked on the joined text, since a multi-byte character can be split between two chunks.
  if (!proto::utf8::valid(result.text)) {
    result.status = ReadStatus::Failed;
    result.error = "stream did not contain valid UTF-8";
  }
  return result;
}

}  // namespace

// The enumerator's number is the index, so the name table has to keep the order Off, Light,
// Strong.
std::string_view ns_kind_text(NsKind kind) {
  return proto::members::StringEnum<NsKind>::names[static_cast<std::size_t>(kind)];
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point now) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Without this test a reading of -1 would become a huge unsigned number, and an Until pause
  // would look expired.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

bool Pause::paused(std::uint64_t now_unix_secs) const {
  if (std::holds_alternative<Manual>(value)) return true;
  // The end itself is no longer paused: with 100 stored, 99 is paused and 100 is not.
  if (const auto* until = std::get_if<Until>(&value)) return now_unix_secs < until->unix_secs;
  return false;
}

bool Pause::paused_at(std::chrono::system_clock::time_point now) const { return paused(unix_seconds(now)); }

float Settings::cue_volume() const {
  // Clamping can't repair not-a-number. An infinity also gives 0.6 here, not the nearer bound.
  if (!std::isfinite(sound_volume)) return 0.6f;
  return std::clamp(sound_volume, 0.0f, 1.0f);
}

std::string Settings::to_json() const { return proto::members::encode_document(*this, proto::json::Layout::Pretty); }

namespace settings {

std::expected<Settings, std::string> parse(std::string_view text) {
  auto parsed = proto::members::decode_document<Settings>(text);
  if (!parsed) return std::unexpected(parsed.error().text());
  return std::move(*parsed);
}

LoadedSettings load_checked(const std::filesystem::path& path) {
  ReadResult read = read_text(path);
  // `refused` stays false here, so the next save has nothing to keep aside.
  if (read.status == ReadStatus::Missing) return {};
  if (read.status == ReadStatus::Failed) {
    log::warn(kTarget, "can't read settings, using defaults: " + read.error, {{"path", path.string()}});
    return {.settings = {}, .refused = true};
  }
  // Some editors begin a UTF-8 file with a byte-order mark; it is no part of the JSON.
  std::string_view text = read.text;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto parsed = parse(text);
  if (!parsed) {
    log::warn(kTarget, "settings file is corrupt, using defaults: " + parsed.error(), {{"path", path.string()}});
    return {.settings = {}, .refused = true};
  }
  // The clamp belongs to loading, not to `parse`: a direct caller of `parse` gets the gains as
  // they were written.
  for (auto& [name, gain] : parsed->user_volumes) gain = clamp_gain(gain);
  return {.settings = std::move(*parsed), .refused = false};
}

}  // namespace settings

Settings Settings::load(const std::filesystem::path& path) { return settings::load_checked(path).settings; }

std::expected<void, std::error_code> Settings::save(const std::filesystem::path& path) const {
  return settings::write_private(path, to_json());
}

SettingsFile::SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

namespace {

// The number of a kept-aside name of `settings` ("settings.json.corrupt" is 1, ".corrupt.N" is N), or 0
// when `name` is not one.
std::uint64_t kept_number(std::string_view name, std::string_view settings) {
  const std::string base = std::string(settings) + ".corrupt";
  if (!name.starts_with(base)) return 0;
  name.remove_prefix(base.size());
  if (name.empty()) return 1;
  // Ten characters are the dot and nine digits, so the sum below can't overflow. Refusing a
  // leading zero leaves one spelling per number, which `kept_name` can rebuild.
  if (!name.starts_with('.') || name.size() < 2 || name.size() > 10 || name[1] == '0') return 0;
  std::uint64_t n = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // ".corrupt.1" is not a kept name, because number 1 is written without a suffix.
  return n >= 2 ? n : 0;
}

std::filesystem::path kept_name(const std::filesystem::path& settings, std::uint64_t number) {
  std::filesystem::path kept = settings;
  // `+=` extends the file name itself, where `/=` would start a new path level.
  kept += number == 1 ? std::string(".corrupt") : fmt::format(".corrupt.{}", number);
  return kept;
}

// The kept-aside files next to `settings`, by number, oldest first.
std::vector<std::uint64_t> kept_numbers(const std::filesystem::path& settings) {
  std::vector<std::uint64_t> numbers;
  std::error_code ec;
  // A bare file name has an empty parent path, which can't be listed, so the current folder stands
  // in.
  const std::filesystem::path folder = settings.parent_path().empty() ? "." : settings.parent_path();
  const std::string name = settings.filename().string();
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (auto n = kept_number(it->path().filename().string(), name)) numbers.push_back(n);
  }
  // Directory order is unspecified, while the callers take the last number as the newest and
  // remove from the front.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

}  // namespace

Settings SettingsFile::load() {
  auto loaded = settings::load_checked(path_);
  keep_aside_pending_ = loaded.refused;
  kept_path_.reset();
  if (loaded.refused) {
    const auto numbers = kept_numbers(path_);
    // One past the highest number, not the first gap: with 2 and 5 present the name gets 6. Higher
    // numbers thus stay newer, which the removal in `save` relies on.
    kept_path_ = kept_name(path_, numbers.empty() ? 1 : numbers.back() + 1);
  }
  return std::move(loaded.settings);
}

std::expected<void, std::error_code> SettingsFile::save(const Settings& record) {
  if (keep_aside_pending_ && kept_path_) {
    // Never over an earlier kept file: the name was free at load, and is not taken over if it is not now.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, kept_path_->c_str(), RENAME_NOREPLACE) != 0) {
      // The pending mark stays set on this return, so the next save tries the rename again before
      // writing.
      if (errno != ENOENT) return std::unexpected(std::error_code(errno, std::generic_category()));
      // The refused file is gone already: nothing left to keep.
    } else {
      log::warn(kTarget, "kept the unusable settings file aside",
                {{"path", path_.string()}, {"kept", kept_path_->string()}});
      auto numbers = kept_numbers(path_);
      // The list was read after the rename, so it includes the new file. With numbers 1 to 4 only
      // 1 is removed. Adding to `i` avoids subtracting from an unsigned size that may be below 3.
      for (std::size_t i = 0; i + kKeptFiles < numbers.size(); ++i) {
        std::error_code ec;
        std::filesystem::remove(kept_name(path_, numbers[i]), ec);
      }
    }
    // Cleared before the write and whatever its outcome, because the refused file has already left
    // this path.
    keep_aside_pending_ = false;
  }
  return record.save(path_);
}

}  // namespace dovrin::appcore
