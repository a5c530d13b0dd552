#pragma once
// Structured logging: records with a level, a target (the module path, e.g. "proto::control"),
// a message and named fields, written as one plain text line each.
//
// By default records of level INFO and up go to standard error. The shell calls `log_to_file` once it
// knows its configuration directory; tests install a `CaptureSink` to look at the records themselves.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace dovrin::log {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };

// "TRACE", "DEBUG", "INFO", "WARN" or "ERROR".
std::string_view level_name(Level level);

// One named field of a record. The value is formatted once, when the record is made.
struct Field {
  std::string name;
  std::string value;

  Field(std::string_view n, std::string_view v) : name(n), value(v) {}
  Field(std::string_view n, const char* v) : name(n), value(v) {}
  Field(std::string_view n, const std::string& v) : name(n), value(v) {}
  Field(std::string_view n, bool v) : name(n), value(v ? "true" : "false") {}
  template <typename T>
  requires(std::integral<T> || std::floating_point<T>) Field(std::string_view n, T v)
      : name(n), value(fmt::format("{}", v)) {}
};

struct Record {
  Level level;
  std::string target;
  std::string message;
  std::vector<Field> fields;

  // The value of the first field with this name, or empty when there is none.
  std::string field(std::string_view name) const;
};

// The text of one record without the time stamp: `INFO proto::control: message key=value key="a b"`.
// Values with spaces, quotes, '=' or control characters are quoted with backslash escapes; the
// message's control characters are written as the same escapes, so that a record is always one line.
std::string format_record(const Record& record);

// Writes a record when its level is enabled (INFO and up). Thread-safe.
void write(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});

inline void trace(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(Level::Trace, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(Level::Debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(Level::Error, target, message, fields);
}

// Sends records to standard error and appends them to `path` (created when missing). When the file
// cannot be opened, records go to standard output only and the answer is false.
bool log_to_file(const std::filesystem::path& path);

// Sends records to standard output only, each line coloured by its level when standard output is a
// terminal.
void log_to_stdout();

// Back to the start-up state: standard error only.
void log_to_stderr();

// While alive, every written record is also kept here (records below INFO are not written at all).
// Only one capture is active at a time; a newer one replaces an older one until it ends.
class CaptureSink {
 public:
  CaptureSink();
  ~CaptureSink();
  CaptureSink(const CaptureSink&) = delete;
  CaptureSink& operator=(const CaptureSink&) = delete;

  // A copy of the records kept so far, oldest first.
  std::vector<Record> records() const;
  // The records whose message equals `message`.
  std::vector<Record> with_message(std::string_view message) const;
  void clear();

  void push(Record record);  // used by the logger

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
  CaptureSink* previous_ = nullptr;
};

}  // namespace dovrin::log
