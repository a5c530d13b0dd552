// The settings file's JSON: the exact pretty layout, and the strict reader whose every error names the
// problem with its line and column.

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "appcore/settings.h"
#include "proto/json.h"

namespace dovrin::appcore {
namespace json = proto::json;

namespace {

// A 32-bit float as the shortest decimal text that reads back as the same 32-bit value, in the
// project's float form (".0" on whole values). A value that is not finite cannot be written as JSON and
// would make the whole file unreadable, so `fallback` (the key's default) is written instead.
void write_f32(std::string& out, float value, float fallback) {
  if (!std::isfinite(value)) value = fallback;
  char digits[32];
  // `to_chars` writes no terminator, and `strtod` needs one. The detour through text matters: 0.6f
  // becomes "0.6" and then the double 0.6, while a direct cast to double would give 0.60000002384
  // and print those digits.
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  *end = '\0';
  // The shortest digits of the float, widened exactly to a double, print back as the same digits.
  json::write_float(out, std::strtod(digits, nullptr));
}

// An absent text is written as null, so the key still appears in the file, and
// `read_optional_string` turns null back into absent. An empty string stays distinct from it as
// "".
void write_optional(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    json::write_string(out, *text);
  } else {
    out += "null";
  }
}

// ---- reading ----

using Fail = std::unexpected<std::string>;

// An error placed at the start of the value just read.
struct At {
  // Holds a position only; its message is filled in by `fail`. It has to be taken before the value
  // is read, because reading moves the reader on.
  json::Error where;
  Fail fail(std::string message) const {
    // Works on a copy, so one `At` can be handed to several readers.
    json::Error e = where;
    e.message = std::move(message);
    return Fail(e.text());
  }
  Fail invalid_type(const json::Value& v, std::string_view expected) const {
    return fail("invalid type: " + json::describe(v) + ", expected " + std::string(expected));
  }
  // For a value of an acceptable kind that is out of range or has the wrong shape; `invalid_type`
  // is for the wrong kind of JSON value.
  Fail invalid_value(const json::Value& v, std::string_view expected) const {
    return fail("invalid value: " + json::describe(v) + ", expected " + std::string(expected));
  }
};

// Like the other readers below, returns either the value or a finished error text that already
// contains the position.
std::expected<std::string, std::string> read_string(const json::Value& v, const At& at) {
  if (!v.is_string()) return at.invalid_type(v, "a string");
  return v.as_string();
}

std::expected<std::optional<std::string>, std::string> read_optional_string(const json::Value& v, const At& at) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) return at.invalid_type(v, "a string");
  return v.as_string();
}

std::expected<bool, std::string> read_bool(const json::Value& v, const At& at) {
  if (!v.is_bool()) return at.invalid_type(v, "a boolean");
  return v.as_bool();
}

// Any JSON number; a magnitude beyond the 32-bit range becomes an infinity.
std::expected<float, std::string> read_f32(const json::Value& v, const At& at) {
  if (!v.is_number()) return at.invalid_type(v, "f32");
  double d = v.as_double();
  // Halfway between the largest float and the next power of two: from here on the value rounds to an
  // infinity; below it, beyond the largest float, it rounds down to the largest float.
  constexpr double kOverflow = 0x1.ffffffp127;
  constexpr float kMax = std::numeric_limits<float>::max();
  // Both range tests come before the cast, since casting a double outside the float range is
  // undefined. 1e39 becomes an infinity, while 3.4028235e38 lies just above the largest float but
  // below the halfway point and becomes the largest float.
  if (std::fabs(d) >= kOverflow) return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  if (std::fabs(d) > static_cast<double>(kMax)) return d > 0 ? kMax : -kMax;
  return static_cast<float>(d);
}

std::expected<std::uint8_t, std::string> read_u8(const json::Value& v, const At& at) {
  if (v.kind() == json::Kind::Unsigned) {
    // 255 is accepted and 256 refused, before the cast could wrap it to 0.
    if (v.as_unsigned() > 255) return at.invalid_value(v, "u8");
    return static_cast<std::uint8_t>(v.as_unsigned());
  }
  // A signed integer is reported as a wrong value, and whatever is no integer as a wrong type.
  if (v.kind() == json::Kind::Signed) return at.invalid_value(v, "u8");
  return at.invalid_type(v, "u8");
}

std::expected<NsKind, std::string> read_ns(const json::Value& v, const At& at) {
  if (!v.is_string()) return at.invalid_type(v, "a string");
  const std::string& s = v.as_string();
  // The match is exact, so "Light" is an unknown variant and fails the whole parse instead of
  // falling back to the default.
  if (s == "off") return NsKind::Off;
  if (s == "light") return NsKind::Light;
  if (s == "strong") return NsKind::Strong;
  return at.fail("unknown variant `" + s + "`, expected one of `off`, `light`, `strong`");
}

std::expected<Pause, std::string> read_pause(const json::Value& v, const At& at) {
  // A pause has two shapes: the strings "off" and "manual", and an object with one key such as
  // {"until": 100}. A known name in the other shape gets its own message, not "unknown variant".
  if (v.is_string()) {
    const std::string& s = v.as_string();
    if (s == "off") return Pause::off();
    if (s == "manual") return Pause::manual();
    if (s == "until") return at.fail("invalid type: unit variant, expected struct variant Pause::Until");
    return at.fail("unknown variant `" + s + "`, expected one of `off`, `until`, `manual`");
  }
  if (!v.is_object()) return at.invalid_type(v, "string or map");
  const auto& members = v.as_object();
  // Refuses an empty object as well as one with several keys, so `front` below has an element to
  // return.
  if (members.size() != 1) return at.invalid_value(v, "map with a single key");
  const auto& [name, value] = members.front();
  if (name == "off" || name == "manual") return at.fail("invalid type: map, expected unit variant Pause::" + name);
  if (name != "until") return at.fail("unknown variant `" + name + "`, expected one of `off`, `until`, `manual`");
  if (value.kind() == json::Kind::Unsigned) return Pause::until(value.as_unsigned());
  if (value.kind() == json::Kind::Signed) return at.invalid_value(value, "u64");
  return at.invalid_type(value, "u64");
}

std::expected<std::map<std::string, float>, std::string> read_volumes(const json::Value& v, const At& at) {
  if (!v.is_object()) return at.invalid_type(v, "a map");
  std::map<std::string, float> out;
  for (const auto& [name, gain] : v.as_object()) {
    // `at` is the position of the whole map, so a bad gain is reported at the start of the map and
    // not at its own entry.
    auto f = read_f32(gain, at);
    if (!f) return std::unexpected(f.error());
    out.insert_or_assign(name, *f);  // a name given twice keeps its last gain
  }
  return out;
}

std::expected<std::set<std::string>, std::string> read_names(const json::Value& v, const At& at) {
  if (!v.is_array()) return at.invalid_type(v, "a sequence");
  std::set<std::string> out;
  for (const auto& item : v.as_array()) {
    if (!item.is_string()) return at.invalid_type(item, "a string");
    // Repeated names merge into one, and the order in the file is lost to the set's own order.
    out.insert(item.as_string());
  }
  return out;
}

// The 25 keys in file order; the index is the member's place in `Settings`.
constexpr std::string_view kKeys[] = {
    "server",           "name",          "token",        "avatar",       "input_device",
    "output_device",    "ns",            "atten_db",     "ptt_mode",     "voice_activity",
    "vad_threshold_db", "user_volumes",  "muted_users",  "menu_bar",     "mini_window",
    "echo_cancellation", "native_video", "sounds",       "sound_volume", "auto_connect",
    "desktop_notifications", "notification_text", "dock_badge", "notify_pause", "ptt_key",
};
// Also serves `parse` as the index that means "unknown key".
constexpr std::size_t kKeyCount = std::size(kKeys);

// Joins a reader's result to its member, so that `read_member` needs one line per key. On an error
// the member keeps its value.
template <typename T>
std::expected<void, std::string> assign(T& member, std::expected<T, std::string> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  member = std::move(*read);
  return {};
}

// The case numbers are positions in `kKeys`: "ns" is the seventh entry and so case 6. A key added
// in the middle shifts all later cases, and a wrong pairing between two members of the same type
// would still compile.
std::expected<void, std::string> read_member(Settings& s, std::size_t key, const json::Value& v, const At& at) {
  switch (key) {
    case 0: return assign(s.server, read_string(v, at));
    case 1: return assign(s.name, read_string(v, at));
    case 2: return assign(s.token, read_string(v, at));
    case 3: return assign(s.avatar, read_u8(v, at));
    case 4: return assign(s.input_device, read_optional_string(v, at));
    case 5: return assign(s.output_device, read_optional_string(v, at));
    case 6: return assign(s.ns, read_ns(v, at));
    case 7: return assign(s.atten_db, read_f32(v, at));
    case 8: return assign(s.ptt_mode, read_bool(v, at));
    case 9: return assign(s.voice_activity, read_bool(v, at));
    case 10: return assign(s.vad_threshold_db, read_f32(v, at));
    case 11: return assign(s.user_volumes, read_volumes(v, at));
    case 12: return assign(s.muted_users, read_names(v, at));
    case 13: return assign(s.menu_bar, read_bool(v, at));
    case 14: return assign(s.mini_window, read_bool(v, at));
    case 15: return assign(s.echo_cancellation, read_bool(v, at));
    case 16: return assign(s.native_video, read_bool(v, at));
    case 17: return assign(s.sounds, read_bool(v, at));
    case 18: return assign(s.sound_volume, read_f32(v, at));
    case 19: return assign(s.auto_connect, read_bool(v, at));
    case 20: return assign(s.desktop_notifications, read_bool(v, at));
    case 21: return assign(s.notification_text, read_bool(v, at));
    case 22: return assign(s.dock_badge, read_bool(v, at));
    case 23: return assign(s.notify_pause, read_pause(v, at));
    case 24: return assign(s.ptt_key, read_optional_string(v, at));
  }
  // Not reached from `parse`, which skips unknown keys before calling this.
  return {};
}

}  // namespace

std::string Settings::to_json() const {
  // A fresh record supplies the fallbacks for floats that are not finite, so these follow the
  // defaults in `Settings`.
  const Settings defaults;
  std::string out = "{\n";
  bool first = true;
  auto key = [&](std::string_view name) {
    // The comma goes before each key but the first, because JSON allows none after the last.
    if (!first) out += ",\n";
    first = false;
    out += "  ";
    json::write_string(out, name);
    out += ": ";
  };
  auto boolean = [&](std::string_view name, bool value) {
    key(name);
    out += value ? "true" : "false";
  };

  key("server");
  json::write_string(out, server);
  key("name");
  json::write_string(out, name);
  key("token");
  json::write_string(out, token);
  key("avatar");
  json::write_unsigned(out, avatar);
  key("input_device");
  write_optional(out, input_device);
  key("output_device");
  write_optional(out, output_device);
  key("ns");
  // The words written here have to be those `read_ns` accepts, or the next load would refuse the
  // file.
  json::write_string(out, ns_kind_text(ns));
  key("atten_db");
  write_f32(out, atten_db, defaults.atten_db);
  boolean("ptt_mode", ptt_mode);
  boolean("voice_activity", voice_activity);
  key("vad_threshold_db");
  write_f32(out, vad_threshold_db, defaults.vad_threshold_db);
  key("user_volumes");
  // An empty map needs its own branch: the loop's layout would leave a blank line between the
  // braces.
  if (user_volumes.empty()) {
    out += "{}";
  } else {
    out += "{\n";
    bool first_volume = true;
    for (const auto& [user, gain] : user_volumes) {
      if (!first_volume) out += ",\n";
      first_volume = false;
      out += "    ";
      json::write_string(out, user);
      out += ": ";
      // A single gain has no default in the record, so 1 is the fallback.
      write_f32(out, gain, 1.0f);
    }
    out += "\n  }";
  }
  key("muted_users");
  if (muted_users.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    bool first_name = true;
    for (const auto& user : muted_users) {
      if (!first_name) out += ",\n";
      first_name = false;
      out += "    ";
      json::write_string(out, user);
    }
    out += "\n  ]";
  }
  boolean("menu_bar", menu_bar);
  boolean("mini_window", mini_window);
  boolean("echo_cancellation", echo_cancellation);
  boolean("native_video", native_video);
  boolean("sounds", sounds);
  key("sound_volume");
  write_f32(out, sound_volume, defaults.sound_volume);
  boolean("auto_connect", auto_connect);
  boolean("desktop_notifications", desktop_notifications);
  boolean("notification_text", notification_text);
  boolean("dock_badge", dock_badge);
  key("notify_pause");
  // Mirrors the two shapes `read_pause` accepts. An Until whose time has passed is still written
  // with its time, as nothing here compares it with the clock.
  if (const auto* until = std::get_if<Pause::Until>(&notify_pause.value)) {
    out += "{\n    \"until\": ";
    json::write_unsigned(out, until->unix_secs);
    out += "\n  }";
  } else {
    json::write_string(out, std::holds_alternative<Pause::Manual>(notify_pause.value) ? "manual" : "off");
  }
  key("ptt_key");
  write_optional(out, ptt_key);
  out += "\n}";
  return out;
}

namespace settings {

// Walks the object once, filling a default record key by key. Keys may come in any order, and
// missing ones keep their default. The first error ends the parse without returning a partly
// filled record.
std::expected<Settings, std::string> parse(std::string_view text) {
  json::Reader reader(text);
  auto first_byte = reader.peek();
  if (!first_byte) return Fail(reader.error_at_next("EOF while parsing a value").text());
  if (*first_byte != '{') {
    // The position is saved before the value is read. The value is then read in full, so malformed
    // JSON is reported as such, ahead of the complaint that it is no object.
    At at{reader.error_at_next({})};
    auto value = reader.value();
    if (!value) return Fail(value.error().text());
    return at.invalid_type(*value, "struct Settings");
  }
  if (auto opened = reader.open(); !opened) return Fail(opened.error().text());

  Settings result;
  bool seen[kKeyCount] = {};
  for (bool first = true;; first = false) {
    auto key = reader.next_key(first);
    if (!key) return Fail(key.error().text());
    // A successful read without a key marks the end of the object, unlike the failure handled
    // above.
    if (!*key) break;
    // Taken before the colon is consumed, so that a duplicate is reported at its key and not at
    // its value.
    At key_at{reader.error_at_current({})};
    if (auto colon = reader.colon(); !colon) return Fail(colon.error().text());

    std::size_t index = 0;
    while (index < kKeyCount && kKeys[index] != **key) ++index;
    // Only known keys are tracked, so a repeated unknown key is accepted. Inside `user_volumes` a
    // repeated name is no error either; there the last gain wins.
    if (index < kKeyCount && seen[index]) return key_at.fail("duplicate field `" + **key + "`");

    At value_at{reader.error_at_next({})};
    auto value = reader.value();
    if (!value) return Fail(value.error().text());
    // Comes after the value was read, so the reader stands at the next key, and a malformed value
    // still fails the parse even under an unknown key.
    if (index == kKeyCount) continue;  // not ours: skipped with its value
    seen[index] = true;
    if (auto read = read_member(result, index, *value, value_at); !read) return Fail(read.error());
  }
  // A complete object is not enough: the reader's end check has to pass too before the record is
  // returned.
  if (auto end = reader.end(); !end) return Fail(end.error().text());
  return result;
}

}  // namespace settings
}  // namespace dovrin::appcore
