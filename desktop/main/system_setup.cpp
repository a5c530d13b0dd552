/*
 * Fills the screen and camera entries of a default core setup, leaving its other members as they
 * are.
 */
#include "desktop/main/system_setup.h"

#include <utility>

#include "appcore/media/system_camera.h"
#include "appcore/media/system_screen.h"

namespace dovrin::desktop {

appcore::CoreSetup system_core_setup() {
  appcore::CoreSetup setup;
  setup.backend.pick = appcore::media::screen_picker();
  setup.backend.start_share = appcore::media::screen_share_starter();
  auto cameras = appcore::media::system_cameras();
  setup.backend.list_cameras = appcore::media::camera_lister(cameras);
  // The starter comes last because it takes the pointer over; the lister needs it first.
  setup.backend.start_camera = appcore::media::camera_starter(std::move(cameras));
  return setup;
}

}  // namespace dovrin::desktop
