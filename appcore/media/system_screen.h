#pragma once
// Screen sharing on this system for the backend: the picker and the starter its setup takes.
//
//   setup.pick = media::screen_picker();
//   setup.start_share = media::screen_share_starter();
//
// The picker asks the capture system (the X server's main display; see client/video/capture) and keeps
// what was picked until a share starts with it; the starter runs a `video::ScreenShare` whose frames go
// to the session.

#include "appcore/screen/share.h"

namespace dovrin::appcore::media {

screen::Picker screen_picker();
screen::ShareStarter screen_share_starter();

}  // namespace dovrin::appcore::media
