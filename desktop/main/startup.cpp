/*
 * Settles where a run keeps its configuration and where its log records go. A directory given in
 * the arguments wins over the per-user one, and the result decides between a log file and standard
 * output. GLib's structured records are translated one by one into the same log.
 */
#include "desktop/main/startup.h"

#include <sys/stat.h>

#include <mutex>
#include <system_error>

#include <glib.h>

#include "appcore/settings.h"
#include "runtime/log.h"

namespace dovrin::desktop {

std::optional<std::filesystem::path> resolve_config_dir(const Args& args) {
  if (args.config_dir) return args.config_dir;
  return appcore::settings::config_dir();
}

bool install_logging(const std::optional<std::filesystem::path>& config_dir) {
  if (config_dir) {
    // The folder holds the token: every level made here is private.
    if (appcore::settings::make_private_folders(*config_dir)) {
      if (log::log_to_file(*config_dir / "desktop.log")) return true;
    }
  }
  log::log_to_stdout();
  return false;
}

namespace {

GLogWriterOutput write_glib_record(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  log::Level level = log::Level::Debug;
  // The flags are a bit mask that may carry more than the level, so bits are tested from the most
  // severe down. A record matching none, such as a debug one, stays at Debug.
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) {
    level = log::Level::Error;
  } else if (flags & G_LOG_LEVEL_WARNING) {
    level = log::Level::Warn;
  } else if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) {
    level = log::Level::Info;
  }
  std::string_view domain = "glib";
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    // GLib gives the length -1 to a null-terminated string, the only form that can be read here
    // without a size.
    if (fields[i].length != -1) continue;  // binary fields carry no text
    const auto* value = static_cast<const char*>(fields[i].value);
    if (key == "GLIB_DOMAIN" && value != nullptr) domain = value;
    if (key == "MESSAGE" && value != nullptr) message = value;
  }
  log::write(level, domain, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void forward_glib_logs() {
  // GLib takes one writer per process and stops the program on a second one.
  static std::once_flag installed;
  std::call_once(installed, [] { g_log_set_writer_func(&write_glib_record, nullptr, nullptr); });
}

}  // namespace dovrin::desktop
