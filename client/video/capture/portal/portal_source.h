#pragma once
// The capture of a screen cast the desktop granted: a PipeWire stream on the connection the portal
// opens for the session, its pictures (SHM or memfd buffers of 32-bit pixels) scaled and converted to
// I420 and delivered at most `fps` a second. The desktop closing the session ends the capture as
// `Ended::ByUser`; the portal leaving the bus or PipeWire failing ends it as `Ended::Failed`; after
// either no picture is delivered.

#include <cstdint>
#include <memory>

#include "client/video/capture/portal/session.h"
#include "client/video/capture/target.h"

namespace dovrin::video::capture::portal {

// The PipeWire node `node` of `session`, whose pictures are `width` × `height` pixels.
std::shared_ptr<Source> portal_source(std::shared_ptr<Session> session, std::uint32_t node, std::uint32_t width,
                                      std::uint32_t height);

}  // namespace dovrin::video::capture::portal
