/*
 * Picks the suppressor for a mode and tells, without building one, whether the model files a mode
 * needs are embedded.
 */
#include "client/audio/ns/factory.h"

#include <memory>

#include "client/audio/models.h"
#include "client/audio/ns/deep_filter.h"
#include "client/audio/ns/rnnoise.h"

namespace dovrin::audio::ns {

BuildResult build(NsMode mode) {
  switch (mode.kind) {
    case NsMode::Kind::Off: return std::make_unique<Passthrough>();
    case NsMode::Kind::Light: return Rnnoise::create();
    case NsMode::Kind::Strong: return DeepFilter::create(mode.atten_lim_db);
  }
  return std::make_unique<Passthrough>();
}

// The function sits behind a shared pointer to const, so threads can hold the same factory by
// copying the pointer.
NsFactory default_factory() { return std::make_shared<const std::function<BuildResult(NsMode)>>(&build); }

std::optional<std::string> missing_models(NsMode::Kind kind) {
  using models::ModelFile;
  switch (kind) {
    case NsMode::Kind::Off: return std::nullopt;
    case NsMode::Kind::Light:
      if (models::file(ModelFile::RnnoiseStd).empty()) return std::string(models::kRnnoiseMissing);
      return std::nullopt;
    case NsMode::Kind::Strong:
      // Strong needs all four files, so the first empty one settles the answer. Presence is what
      // is tested here; the contents are first examined by a build.
      for (ModelFile f :
           {ModelFile::DfnEncoder, ModelFile::DfnErbDecoder, ModelFile::DfnDfDecoder, ModelFile::DfnConfig}) {
        if (models::file(f).empty()) return std::string(models::kDeepFilterMissing);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<NsMode> available_modes() { return {NsMode::off(), NsMode::light(), NsMode::strong(100.0f)}; }

}  // namespace dovrin::audio::ns
