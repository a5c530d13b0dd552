#include "runtime/log.h"

#include "runtime/log_file.h"

#include <atomic>
#include <memory>

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace dovrin::log {
namespace {

struct Logger {
  std::mutex mutex;  // guards `sink` and `capture`
  std::shared_ptr<spdlog::logger> sink;
  CaptureSink* capture = nullptr;
};

std::shared_ptr<spdlog::logger> make_logger(std::vector<spdlog::sink_ptr> sinks, bool coloured = false) {
  auto logger = std::make_shared<spdlog::logger>("dovrin", sinks.begin(), sinks.end());
  // A colour sink colours the part between %^ and %$ (the whole line); plain sinks ignore the marks.
  logger->set_pattern(coloured ? "%^%Y-%m-%dT%H:%M:%S.%fZ %v%$" : "%Y-%m-%dT%H:%M:%S.%fZ %v",
                      spdlog::pattern_time_type::utc);
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  return logger;
}

// Never destroyed: detached worker threads may still write a record while the process runs its exit
// handlers, after a function-local static would already be gone. Every record is flushed as it is
// written, so nothing is lost by leaving the sinks open.
Logger& logger() {
  static Logger& instance = *new Logger{
      .mutex = {}, .sink = make_logger({std::make_shared<spdlog::sinks::stderr_sink_mt>()}), .capture = nullptr};
  return instance;
}

bool needs_quotes(std::string_view value) {
  if (value.empty()) return true;
  for (unsigned char c : value) {
    if (c <= 0x20 || c == '"' || c == '=' || c == '\\' || c == 0x7f) return true;
  }
  return false;
}

// A control character written as a backslash escape (a line feed as \n, ESC as \x1b); false for any
// other byte.
bool append_control(std::string& out, unsigned char c) {
  switch (c) {
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    case '\t': out += "\\t"; return true;
    default:
      if (c >= 0x20 && c != 0x7f) return false;
      out += fmt::format("\\x{:02x}", c);
      return true;
  }
}

void append_value(std::string& out, std::string_view value) {
  if (!needs_quotes(value)) {
    out += value;
    return;
  }
  out += '"';
  for (unsigned char c : value) {
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (!append_control(out, c)) {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// A message as written, but for its control characters, escaped: a text from outside (a server's
// error, a library's warning) can neither end the record's line early nor send the terminal an escape
// sequence.
void append_message(std::string& out, std::string_view message) {
  for (unsigned char c : message) {
    if (!append_control(out, c)) out += static_cast<char>(c);
  }
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

std::string Record::field(std::string_view name) const {
  for (const auto& f : fields) {
    if (f.name == name) return f.value;
  }
  return {};
}

std::string format_record(const Record& record) {
  std::string out;
  out.reserve(64 + record.message.size());
  out += level_name(record.level);
  out += ' ';
  out += record.target;
  out += ": ";
  append_message(out, record.message);
  for (const auto& f : record.fields) {
    out += ' ';
    out += f.name;
    out += '=';
    append_value(out, f.value);
  }
  return out;
}

void write(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  if (level < Level::Info) return;
  Record record{level, std::string(target), std::string(message), std::vector<Field>(fields)};
  const std::string line = format_record(record);
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  l.sink->log(level == Level::Error  ? spdlog::level::err
              : level == Level::Warn ? spdlog::level::warn
                                     : spdlog::level::info,
              line);
  if (l.capture != nullptr) l.capture->push(std::move(record));
}

bool log_to_file(const std::filesystem::path& path) { return log_to_file(path, kLogFileRotateBytes); }

bool log_to_file(const std::filesystem::path& path, std::uint64_t rotate_at) {
  std::shared_ptr<spdlog::logger> next;
  auto file = RotatingFileSink::open(path, rotate_at);
  const bool opened = file.has_value();
  if (opened) {
    next = make_logger({std::make_shared<spdlog::sinks::stderr_sink_mt>(), *file});
  } else {
    next = make_logger({std::make_shared<spdlog::sinks::stdout_sink_mt>()});
  }
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  l.sink->flush();
  l.sink = std::move(next);
  return opened;
}

void log_to_stdout() {
  auto next = make_logger({std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic)}, true);
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  l.sink->flush();
  l.sink = std::move(next);
}

void log_to_stderr() {
  auto next = make_logger({std::make_shared<spdlog::sinks::stderr_sink_mt>()});
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  l.sink->flush();
  l.sink = std::move(next);
}

CaptureSink::CaptureSink() {
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  previous_ = l.capture;
  l.capture = this;
}

CaptureSink::~CaptureSink() {
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  if (l.capture == this) l.capture = previous_;
}

std::vector<Record> CaptureSink::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<Record> CaptureSink::with_message(std::string_view message) const {
  std::lock_guard lock(mutex_);
  std::vector<Record> out;
  for (const auto& r : records_) {
    if (r.message == message) out.push_back(r);
  }
  return out;
}

void CaptureSink::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

void CaptureSink::push(Record record) {
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(record));
}

}  // namespace dovrin::log
