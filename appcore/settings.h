#pragma once
// The persisted user preferences (`settings.json` in the configuration directory): the record, its two
// small enumerations, the exact file layout, the strict loader and the private replace-by-rename save.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace dovrin::appcore {

// The saved noise-suppression choice, in this order.
enum class NsKind : std::uint8_t { Off, Light, Strong };

// "off", "light" or "strong".
std::string_view ns_kind_text(NsKind kind);

// The notification pause.
struct Pause {
  struct Off {
    bool operator==(const Off&) const = default;
  };
  // Paused until this wall-clock time (Unix seconds).
  struct Until {
    std::uint64_t unix_secs = 0;
    bool operator==(const Until&) const = default;
  };
  // Paused until the user resumes.
  struct Manual {
    bool operator==(const Manual&) const = default;
  };

  std::variant<Off, Until, Manual> value;

  static Pause off() { return Pause{Off{}}; }
  static Pause until(std::uint64_t unix_secs) { return Pause{Until{unix_secs}}; }
  static Pause manual() { return Pause{Manual{}}; }

  // Whether notifications count as paused at `now_unix_secs`: always for Manual, never for Off, and for
  // Until while the current time is below the stored one (an expired Until stays stored but no longer counts).
  bool paused(std::uint64_t now_unix_secs) const;
  // The same for a wall-clock reading; a reading before 1970 counts as 0.
  bool paused_at(std::chrono::system_clock::time_point now) const;

  bool operator==(const Pause&) const = default;
};

// Whole Unix seconds of a wall-clock reading, 0 when it is before 1970.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point now);

// Every preference that survives a restart; one member per key of `settings.json`, in the file's order.
struct Settings {
  std::string server;
  std::string name;
  std::string token;
  std::uint8_t avatar = 0;
  std::optional<std::string> input_device;
  std::optional<std::string> output_device;
  NsKind ns = NsKind::Light;
  float atten_db = 100.0f;
  bool ptt_mode = false;
  bool voice_activity = false;
  float vad_threshold_db = -45.0f;
  std::map<std::string, float> user_volumes;  // ordered by the key's bytes
  std::set<std::string> muted_users;          // ordered by the bytes
  bool menu_bar = true;
  bool mini_window = false;
  bool echo_cancellation = true;
  bool native_video = true;
  bool sounds = true;
  float sound_volume = 0.6f;
  bool auto_connect = true;
  bool desktop_notifications = true;
  bool notification_text = true;
  bool dock_badge = true;
  Pause notify_pause;
  std::optional<std::string> ptt_key;

  // Reads `path`; never fails. A missing file gives the defaults silently; an unreadable or corrupt file
  // gives the defaults and one warning (target appcore::settings, field `path`). Gains in `user_volumes`
  // are clamped to 0..2 (NaN becomes 1); nothing else is changed.
  static Settings load(const std::filesystem::path& path);

  // Writes the record in the file layout to `path` through `settings::write_private`.
  std::expected<void, std::error_code> save(const std::filesystem::path& path) const;

  // The record in the exact layout of `settings.json` (pretty-printed, no final line break).
  std::string to_json() const;

  // The cue volume: `sound_volume` clamped to 0..1, or 0.6 when it is not finite.
  float cue_volume() const;

  bool operator==(const Settings&) const = default;
};

// How a load went: the record, and whether an existing file was refused (unreadable or corrupt), in which
// case the record holds the defaults.
struct LoadedSettings {
  Settings settings;
  bool refused = false;
};

// The settings file of one configuration directory. Like `Settings::load`/`Settings::save`, but a file
// that existed and was refused at load is kept aside (logged) before the first save replaces it, so
// that a hand-edited or damaged file is never silently destroyed. The first one is kept as
// "settings.json.corrupt", later ones as "settings.json.corrupt.2", ".3" and so on, never over an
// earlier one; only the newest `kKeptFiles` are kept, the oldest going when a new one is put aside.
class SettingsFile {
 public:
  static constexpr std::size_t kKeptFiles = 3;

  explicit SettingsFile(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }

  // Loads the file (as `Settings::load`) and remembers whether it was refused; a refused file is given
  // the next free kept-aside name.
  Settings load();

  // Keeps a refused file aside when one is pending, then saves. When keeping it aside fails, nothing is
  // written and the error is returned; the next save tries again.
  std::expected<void, std::error_code> save(const Settings& settings);

  // Where the file refused by the last load is kept aside (from its first save on); absent when the
  // last load refused nothing.
  const std::optional<std::filesystem::path>& kept_path() const { return kept_path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::filesystem::path> kept_path_;
  bool keep_aside_pending_ = false;
};

namespace settings {

// Loads `path` and reports whether an existing file was refused (the logging is that of `Settings::load`).
LoadedSettings load_checked(const std::filesystem::path& path);

// Parses settings text with the loader's rules. The error is the reader's description of the first
// problem, with its line and column.
std::expected<Settings, std::string> parse(std::string_view text);

// The private, replace-by-rename write: creates the missing parent folders (`make_private_folders`), writes the
// bytes to the target with its extension replaced by "tmp" (created 0600, narrowed to 0600 when it was
// left over wider), syncs it, renames it over the target and syncs the folder. Returns the first failing
// step's system error; the target is only ever replaced whole.
std::expected<void, std::error_code> write_private(const std::filesystem::path& target, std::string_view bytes);

// Creates `folder` and any missing parent, each new level 0700 (narrowed further by the umask); folders
// that exist already are left as they are. Fails when a level exists but is not a folder, or cannot be
// made.
std::expected<void, std::error_code> make_private_folders(const std::filesystem::path& folder);

// The per-user configuration directory: $XDG_CONFIG_HOME (when absolute) or <home>/.config, then
// "dovrin". The home is $HOME when set and not empty, else the account database's home directory;
// nothing when neither gives one. The folder is not created.
std::optional<std::filesystem::path> config_dir();

}  // namespace settings
}  // namespace dovrin::appcore
