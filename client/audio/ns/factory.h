#pragma once
// The noise-suppression factory: picks the suppressor for a mode. It sits above the suppressors'
// implementations, so the suppressor interface (suppressor.h) never depends on them.

#include <optional>
#include <string>
#include <vector>

#include "client/audio/ns/suppressor.h"

namespace dovrin::audio::ns {

// Makes a suppressor: Off a Passthrough, Light an Rnnoise, Strong a DeepFilter with the mode's limit.
// Builds can take tens of milliseconds; the encoder thread never calls this on its own thread.
BuildResult build(NsMode mode);

// `build` as a shared factory, the one the encoder thread is given.
NsFactory default_factory();

// Why this program cannot build the suppressors of `kind`: the model files they need were not built
// in (the text `build` fails with). None when it can; Off always can. Costs no build.
std::optional<std::string> missing_models(NsMode::Kind kind);

// The modes of the voice test, in order: Off, Light, Strong with a limit of 100 dB.
std::vector<NsMode> available_modes();

}  // namespace dovrin::audio::ns
