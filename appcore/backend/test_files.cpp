// The voice test's files: the result record and the clips.

#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "appcore/backend/backend.h"
#include "appcore/backend/private_file.h"
#include "appcore/backend/wav.h"
#include "proto/kind_names.h"
#include "proto/members.h"
#include "runtime/log.h"
#include "runtime/try.h"

namespace dovrin::appcore {

namespace {

constexpr std::string_view kLog = "appcore::backend";

// The result as written: the attenuation as null when it is not a number.
struct ResultFile {
  std::uint64_t timestamp = 0;
  std::vector<voice_test::LabelResult> labels;
  std::optional<float> atten_db;
  std::string input_device;
  std::uint32_t input_rate = 0;
  std::string app_version;
  std::string git_hash;
};

// Names a clip by its position: 0 gives "A", 2 gives "C". Past 25 the character codes simply run
// on, so 26 gives "[".
std::string label_of(std::size_t index) { return std::string(1, static_cast<char>((65 + index) % 256)); }

}  // namespace

}  // namespace dovrin::appcore

namespace dovrin::proto::members {

// These tables sit between the two halves of the namespace because a specialization must be
// declared before the code that first uses it, here the `encode_document` call in `save_result`.
template <>
struct Table<appcore::voice_test::LabelResult> : RecordNamesOf<appcore::voice_test::LabelResult> {
  using T = appcore::voice_test::LabelResult;
  // The keys are spelled out apart from the members, so renaming a member leaves the saved format
  // as it was, while changing a string here changes it.
  static constexpr auto fields = std::tuple{always("label", &T::label), always("mode", &T::mode),
                                            always("best", &T::best), always("robotic", &T::robotic)};
};

template <>
struct Table<appcore::ResultFile> {
  using T = appcore::ResultFile;
  [[maybe_unused]] static constexpr std::string_view name = "TestResult";
  [[maybe_unused]] static constexpr std::string_view expecting = "struct TestResult";
  static constexpr auto fields =
      std::tuple{always("timestamp", &T::timestamp),   always("labels", &T::labels),
                 always("atten_db", &T::atten_db),     always("input_device", &T::input_device),
                 always("input_rate", &T::input_rate), always("app_version", &T::app_version),
                 always("git_hash", &T::git_hash)};
};

}  // namespace dovrin::proto::members

namespace dovrin::appcore {

// Both save methods come through here first, so the folder is made on demand and a failure reaches
// them as text that names the path.
std::expected<std::filesystem::path, std::string> Backend::tests_dir() const {
  if (!config_dir_) return std::unexpected(std::string("no config directory on this system"));
  auto folder = *config_dir_ / "voice-tests";
  if (auto made = backend::make_private_folder(folder); !made) {
    return std::unexpected(fmt::format("{}: {}", folder.string(), made.error().message()));
  }
  return folder;
}

// The file is named by the result's timestamp, the same number that starts the clip names in
// `save_wavs`, so the files of one test can be matched. Saving again with an equal timestamp goes
// to the same path.
std::expected<std::filesystem::path, std::string> Backend::save_result(const voice_test::TestResult& result) const {
  auto folder = TRY(tests_dir());
  // JSON has no number for NaN or infinity, so such an attenuation is turned into an empty
  // optional before encoding; a finite one such as -32.5 is kept.
  ResultFile file{.timestamp = result.timestamp,
                  .labels = result.labels,
                  .atten_db = std::isfinite(result.atten_db) ? std::optional(result.atten_db) : std::nullopt,
                  .input_device = result.input_device,
                  .input_rate = result.input_rate,
                  .app_version = result.app_version,
                  .git_hash = result.git_hash};
  const std::string text = proto::members::encode_document(file, proto::json::Layout::Pretty);
  const auto path = folder / fmt::format("{}.json", result.timestamp);
  // A default argument is evaluated at each call, so `fail()` reads `errno` right after the call
  // that failed and before `out` closes the file on return.
  auto fail = [&](std::error_code error = std::error_code(errno, std::system_category())) {
    return std::unexpected(fmt::format("{}: {}", path.string(), error.message()));
  };
  auto opened = backend::create_private_file(path);
  if (!opened) return fail(opened.error());
  backend::FilePtr out = std::move(*opened);
  if (std::fwrite(text.data(), 1, text.size(), out.get()) != text.size()) return fail();
  // Buffered text may reach the disk only now, so a full disk can show up here first. `release`
  // comes before the close because `fclose` ends the stream even when it fails, and the owner must
  // not close it a second time.
  if (std::fclose(out.release()) != 0) return fail();
  log::info(kLog, "voice test result saved", {{"path", path.string()}});
  return path;
}

// Stops at the first clip that fails; the ones written before it stay in the folder. Success
// returns the folder, not a file.
std::expected<std::filesystem::path, std::string> Backend::save_wavs(const voice_test::TestResult& result,
                                                                     const std::vector<voice_test::Clip>& clips) const {
  auto folder = TRY(tests_dir());
  for (std::size_t i = 0; i < clips.size(); ++i) {
    // Clips and labels are matched by index, and a clip beyond the labels is still saved, under
    // "unknown".
    std::string mode = i < result.labels.size() ? result.labels[i].mode : std::string("unknown");
    std::replace(mode.begin(), mode.end(), ':', '-');
    // For timestamp 1700, index 1 and mode "a:b" the name is "1700-B-a-b.wav". The letter comes
    // from the index, not from the label stored in the result.
    const auto path = folder / fmt::format("{}-{}-{}.wav", result.timestamp, label_of(i), mode);
    // A null clip becomes an empty span, so it yields a WAV file without samples and the letters
    // of the later clips do not shift.
    const std::span<const float> samples = clips[i] ? std::span<const float>(*clips[i]) : std::span<const float>();
    if (auto written = backend::write_wav(path, samples); !written) {
      return std::unexpected(fmt::format("{}: {}", path.string(), written.error()));
    }
  }
  return folder;
}

}  // namespace dovrin::appcore
