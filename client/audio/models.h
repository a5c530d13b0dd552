#pragma once
// The noise-suppression model files compiled into the program (see models.cmake).

#include <cstdint>
#include <span>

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

}  // namespace dovrin::audio::models
