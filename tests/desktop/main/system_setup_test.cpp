// The application's core set up with this system's media: a camera listing asked through the core
// comes back from the camera backend the setup made (the synthetic one, which needs no hardware).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "desktop/main/app_model.h"
#include "desktop/main/system_setup.h"

namespace dovrin::desktop {
namespace {

using namespace std::chrono_literals;

TEST(SystemSetupTest, TheCoreListsTheCamerasOfTheSystemBackend) {
  ::setenv("DOVRIN_CAMERA", "synthetic", 1);
  appcore::CoreSetup setup = system_core_setup();
  ::unsetenv("DOVRIN_CAMERA");
  EXPECT_TRUE(setup.backend.pick);
  EXPECT_TRUE(setup.backend.start_share);
  EXPECT_TRUE(setup.backend.start_camera);

  AppModel model(std::nullopt, std::move(setup));
  std::vector<appcore::Event> events;
  events.emplace_back(appcore::Event::ListCameras{});
  model.apply(std::move(events), std::chrono::steady_clock::now());
  // The listing runs on a thread of its own; the core sees its answer on a later tick.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!model.core.state.cameras && std::chrono::steady_clock::now() < until) {
    model.tick(std::chrono::steady_clock::now());
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(model.core.state.cameras.has_value());
  std::vector<std::string> ids;
  for (const auto& camera : *model.core.state.cameras) ids.push_back(camera.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"synthetic-built-in", "synthetic-external"}));
  model.shutdown(false);
}

}  // namespace
}  // namespace dovrin::desktop
