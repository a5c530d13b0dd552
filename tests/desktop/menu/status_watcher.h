#pragma once
// Test services for the menu-bar item on a private session bus: a status-notifier watcher of ours that
// records the items registering with it, and a client that reads an item's properties and its menu
// (com.canonical.dbusmenu) and clicks its entries.
//
//   auto watcher = StatusWatcher::start(address);       // owns org.kde.StatusNotifierWatcher
//   auto item = watcher->wait_item(20s);                // the first registration
//   StatusClient bus(address);
//   bus.property(*item, "Title");  bus.menu(*item);  bus.click(*item, entry.id);

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dovrin::testing {

// A registered item: its bus name and object path.
struct StatusItem {
  std::string name;
  std::string path;
  bool operator==(const StatusItem&) const = default;
};

class StatusWatcher {
 public:
  // Connects to the bus at `address`, owns the watcher's name and serves it on a thread of its own.
  static std::expected<std::unique_ptr<StatusWatcher>, std::string> start(const std::string& address);
  // Releases the name and closes the connection.
  ~StatusWatcher();
  StatusWatcher(const StatusWatcher&) = delete;
  StatusWatcher& operator=(const StatusWatcher&) = delete;

  // Every registration so far, oldest first.
  std::vector<StatusItem> items();
  // The first registration, waiting for it up to `timeout`.
  std::optional<StatusItem> wait_item(std::chrono::milliseconds timeout);

 private:
  StatusWatcher() = default;
  static void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
                          gpointer self);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint object_ = 0;
  guint name_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<StatusItem> items_;
  bool owned_ = false;
  bool lost_ = false;
};

// One entry of an item's menu as the menu's server describes it.
struct MenuEntry {
  int id = 0;
  std::string label;
  bool separator = false;
  bool enabled = true;
  bool check = false;  // a check mark entry
  bool checked = false;
};

class StatusClient {
 public:
  explicit StatusClient(const std::string& address);
  ~StatusClient();
  StatusClient(const StatusClient&) = delete;
  StatusClient& operator=(const StatusClient&) = delete;

  bool connected() const { return bus_ != nullptr; }
  // A text (or object path) property of the item; none when it cannot be read.
  std::optional<std::string> property(const StatusItem& item, const char* name);
  // The top level of the item's menu; none when it cannot be read.
  std::optional<std::vector<MenuEntry>> menu(const StatusItem& item);
  // Sends a click on the entry; false when the call fails.
  bool click(const StatusItem& item, int id);
  // Why the last call that failed did, for a test's message.
  const std::string& last_error() const { return last_error_; }

 private:
  GVariant* call(const std::string& name, const std::string& path, const char* interface, const char* method,
                 GVariant* parameters, const char* reply_type);
  GDBusConnection* bus_ = nullptr;
  std::string last_error_;
};

// Polls `read` every 50 ms until it gives `want` or `timeout` passes; the last value read.
template <typename T, typename Read>
T poll_until(Read read, const T& want, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  T got = read();
  while (!(got == want) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    got = read();
  }
  return got;
}

}  // namespace dovrin::testing
