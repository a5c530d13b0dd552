#include "appcore/backend/launcher.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/thread.h"

namespace dovrin::appcore::backend {
namespace {

// A thread starter that records who asked for which name, holds every job start until released, and
// refuses the names it is told to.
struct Starter {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::thread::id>> asked;
  std::vector<std::string> refused;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();

  Spawn spawn() {
    return [this](std::string_view name,
                  std::move_only_function<void()> body) -> std::expected<rt::NamedThread, std::error_code> {
      {
        std::lock_guard lock(mutex);
        asked.emplace_back(name, std::this_thread::get_id());
        if (std::ranges::find(refused, name) != refused.end())
          return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      if (name != "job-start") released.wait();
      return rt::try_spawn_named(name, std::move(body));
    };
  }
  std::vector<std::pair<std::string, std::thread::id>> seen() {
    std::lock_guard lock(mutex);
    return asked;
  }
};

// A job that reports the name of the thread it ran on.
std::move_only_function<void()> reporting(std::promise<std::string>& ran) {
  return [&ran] { ran.set_value(rt::current_thread_name()); };
}

TEST(Launcher, JobsStartInOrderOffTheLaunchingThreadAndCountAsRunningWhileQueued) {
  Starter starter;
  std::promise<std::string> upload, download;
  std::future<std::string> upload_ran = upload.get_future(), download_ran = download.get_future();
  {
    Launcher launcher(starter.spawn());
    // The starter holds both starts: launching must not wait for them.
    launcher.launch("upload", reporting(upload));
    launcher.launch("download", reporting(download));
    EXPECT_TRUE(Launcher::any_queued());
  }  // destroyed with its jobs still queued: they start all the same
  starter.release.set_value();
  EXPECT_EQ(upload_ran.get(), "upload");
  EXPECT_EQ(download_ran.get(), "download");
  const auto asked = starter.seen();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].first, "job-start");  // started with the launcher, by its maker
  EXPECT_EQ(asked[1].first, "upload");
  EXPECT_EQ(asked[2].first, "download");
  EXPECT_NE(asked[1].second, std::this_thread::get_id());
  EXPECT_NE(asked[2].second, std::this_thread::get_id());
  // The count drops after each start has returned; the last one may still be on its way.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Launcher::any_queued() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_FALSE(Launcher::any_queued());
}

TEST(Launcher, AJobWhoseThreadCannotStartIsHandedToItsFailureAndNeverRuns) {
  struct Case {
    const char* what;
    std::vector<std::string> refused;
    bool on_launching_thread;  // no "job-start": the failure is known before launch returns
  };
  for (const Case& c :
       {Case{"refused job", {"upload"}, false}, Case{"no launcher thread", {"job-start", "upload"}, true}}) {
    SCOPED_TRACE(c.what);
    Starter starter;
    starter.refused = c.refused;
    starter.release.set_value();
    std::promise<std::thread::id> failed;
    auto failed_on = failed.get_future();
    bool ran = false;
    {
      Launcher launcher(starter.spawn());
      launcher.launch(
          "upload", [&ran] { ran = true; },
          [&failed](std::error_code error) {
            EXPECT_EQ(error, std::errc::resource_unavailable_try_again);
            failed.set_value(std::this_thread::get_id());
          });
      if (c.on_launching_thread) {
        ASSERT_EQ(failed_on.wait_for(std::chrono::seconds(0)), std::future_status::ready);
      }
    }
    EXPECT_EQ(failed_on.get() == std::this_thread::get_id(), c.on_launching_thread);
    EXPECT_FALSE(ran);
  }
}

}  // namespace
}  // namespace dovrin::appcore::backend
