#pragma once
// The noise-suppression model files compiled into the program (see models.cmake).

#include <cstdint>
#include <span>
#include <string_view>

namespace dovrin::audio::models {

enum class ModelFile : int {
  RnnoiseStd = 0,  // rnnoise/std.rnnn
  DfnEncoder = 1,  // deepfilternet3/enc.onnx
  DfnErbDecoder = 2,
  DfnDfDecoder = 3,
  DfnConfig = 4,  // deepfilternet3/config.ini
};

// The bytes of an embedded model file; empty when the build found no such file.
std::span<const std::uint8_t> file(ModelFile which);

// Why a suppressor cannot be built when the build found none of its model files.
inline constexpr std::string_view kRnnoiseMissing =
    "the RNNoise model (rnnoise/std.rnnn) was not built into this program";
inline constexpr std::string_view kDeepFilterMissing =
    "the DeepFilterNet3 model (deepfilternet3/) was not built into this program";

}  // namespace dovrin::audio::models
