#pragma once
// Runs the voice test's recording through each noise-suppression mode, as the live microphone path
// would: 960-sample frames through a fresh suppressor per mode, with the suppressor's delay cut off so
// that every clip lines up with the recording.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include "appcore/voice_test/clip_pool.h"
#include "appcore/voice_test/test_msg.h"
#include "client/audio/errors.h"
#include "client/audio/ns/factory.h"

namespace dovrin::appcore::voice_test {

using Build = std::function<audio::BuildResult(audio::NsMode)>;

// The number of 960-sample frames that carry `samples` recorded samples through a suppressor that
// delays by `delay`: ceil((samples + delay) / 960).
std::size_t frame_count(std::size_t samples, std::uint32_t delay);

// One clip per mode, in order: clip m is output samples [d, d + n) of mode m's suppressor (d its delay,
// n the recording's length) over the recording zero-padded to whole frames. Calls `progress` after
// every frame with ((k / F) + m) / M in 32-bit floats (frame k of F, mode m of M). Stops at the first
// mode whose suppressor cannot be built and returns its error. `build` makes the suppressors; the clip
// buffers come from `pool` and are kept there (fresh ones, kept nowhere, without a pool).
std::expected<std::vector<Clip>, audio::AudioError> process_all_with_progress(
    const std::vector<float>& samples, const std::vector<audio::NsMode>& modes,
    const std::function<void(float)>& progress, const Build& build = audio::ns::build, ClipPool* pool = nullptr);

// `process_all_with_progress` on the real suppressors as the backend's processing job runs it, with the
// clip buffers of `pool` (none: fresh ones), the error as its display text.
Processor processor(std::shared_ptr<ClipPool> pool = nullptr);

}  // namespace dovrin::appcore::voice_test
