/*
 * Starts the updater for a test program, with its section, CA file and restart action supplied
 * from outside. Environment variables choose these inputs, and one of them also starts a thread
 * that checks and installs unasked.
 */
#include "desktop/updates/test_build.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "runtime/thread.h"

namespace dovrin::desktop::updates {
namespace {

std::string read_named_file(const char* variable) {
  const char* path = std::getenv(variable);
  if (!path) return {};
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The updater and the thread that drives it; the thread ends before the updater goes.
struct Driven {
  std::shared_ptr<Updates> updates;
  rt::NamedThread driver;
  ~Driven() {
    if (driver.joinable()) driver.join();
  }
};

}  // namespace

std::shared_ptr<Updates> start_for_test(WindowShell& shell, bool smoke,
                                        std::function<void(const InstallRoot&)> restart) {
  Options base;
  base.restart = std::move(restart);
  Settings settings;
  if (const char* ca = std::getenv("DOVRIN_TEST_UPDATER_CA")) settings.ca_file = ca;
  base.settings = settings;
  auto driven = std::make_shared<Driven>();
  driven->updates =
      start_with(shell, read_named_file("DOVRIN_TEST_UPDATER_SECTION"), smoke, running_executable(), std::move(base));
  if (std::getenv("DOVRIN_TEST_UPDATER_INSTALL")) {
    driven->driver = rt::spawn_named("update-driver", [updates = driven->updates.get(), &shell] {
      // The empty job makes the thread wait for its turn in the shell; if that fails, neither
      // check nor install runs.
      if (!shell.post_and_wait([] {})) return;
      updates->check(true);
      updates->install();
    });
  }
  // Points at the Updates but owns the Driven, so releasing the last copy joins the driver thread
  // first.
  return std::shared_ptr<Updates>(driven, driven->updates.get());
}

}  // namespace dovrin::desktop::updates
