// Showing a saved file in the file manager.

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include <fmt/format.h>
#include <gio/gio.h>

#include "appcore/backend/backend.h"
#include "runtime/log.h"

extern char** environ;

namespace dovrin::appcore {

namespace {

constexpr std::string_view kLog = "appcore::backend";
constexpr int kDbusTimeoutMs = 3000;

// Asks the desktop's file manager to show `path` selected; false when no session bus or no file
// manager answers.
bool show_items(const std::string& path) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return false;  // never start a bus of our own
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!connection) {
    g_clear_error(&error);
    return false;
  }
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    g_clear_error(&error);
    g_object_unref(connection);
    return false;
  }
  const gchar* uris[] = {uri, nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, &error);
  g_free(uri);
  g_object_unref(connection);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

// Starts `program` with `folder` as its one argument (no shell) and waits for it to end.
std::expected<void, std::string> open_folder(const std::string& program, const std::string& folder) {
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(folder.c_str()), nullptr};
  pid_t pid = 0;
  if (const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); rc != 0) {
    return std::unexpected(std::error_code(rc, std::system_category()).message());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {};
}

}  // namespace

void Backend::reveal(std::string path) {
  auto job = [path = std::move(path), opener = setup_.opener] {
    if (show_items(path)) return;
    const auto folder = std::filesystem::path(path).parent_path().string();
    if (auto opened = open_folder(opener, folder.empty() ? "." : folder); !opened) {
      log::warn(kLog, fmt::format("revealing a download failed: {}", opened.error()));
    }
  };
  launch("reveal", std::move(job), {});
}

}  // namespace dovrin::appcore
