/*
 * Maps each encoder setting to a fixed name for log lines.
 */
#include "client/video/encode/encoder_backend.h"

namespace dovrin::video::encode {

const char* property_key(const Property& property) {
  // One overload per alternative and no catch-all, so adding a setting to `Property` without a
  // name here fails to compile. The names are string literals, so the returned pointer never
  // expires.
  struct Key {
    const char* operator()(const RealTime&) const { return "RealTime"; }
    const char* operator()(const ProfileLevel&) const { return "ProfileLevel"; }
    const char* operator()(const AllowFrameReordering&) const { return "AllowFrameReordering"; }
    const char* operator()(const AverageBitRate&) const { return "AverageBitRate"; }
    const char* operator()(const DataRateLimits&) const { return "DataRateLimits"; }
    const char* operator()(const MaxKeyFrameIntervalDuration&) const { return "MaxKeyFrameIntervalDuration"; }
    const char* operator()(const ExpectedFrameRate&) const { return "ExpectedFrameRate"; }
  };
  return std::visit(Key{}, property);
}

}  // namespace dovrin::video::encode
