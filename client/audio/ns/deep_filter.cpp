/*
 * Adapts the DeepFilterNet3 runtime to the suppressor interface. create_from() builds a runtime
 * with fixed thresholds and the given limit, then checks that its geometry fits the audio path;
 * process_hop() feeds it hop by hop. The limit and model bytes are kept so that reset() can go
 * through create_from() again.
 */
#include "client/audio/ns/deep_filter.h"

#include <algorithm>

#include "runtime/try.h"

namespace dovrin::audio {

BuildResult DeepFilter::create(float atten_lim_db) { return create_from(atten_lim_db, dfn::ModelBytes::embedded()); }

std::expected<std::unique_ptr<DeepFilter>, AudioError> DeepFilter::create_from(float atten_lim_db,
                                                                               const dfn::ModelBytes& model) {
  const NsMode mode = NsMode::strong(atten_lim_db);
  dfn::Params params;
  params.post_filter_beta = 0.02f;
  params.atten_lim_db = atten_lim_db;
  params.min_db_thresh = -10.0f;
  params.max_db_erb_thresh = 30.0f;
  params.max_db_df_thresh = 20.0f;
  auto runtime = dfn::Runtime::create(model, params);
  if (!runtime) return std::unexpected(AudioError(AudioError::Ns{mode.text(), runtime.error()}));
  std::unique_ptr<DeepFilter> filter(new DeepFilter(std::move(*runtime), atten_lim_db, model));
  TRY(ns::check_geometry(mode, filter->geometry()));
  return filter;
}

NsGeometry DeepFilter::geometry() const {
  const dfn::Config& c = runtime_.config();
  // These values are matched to the fields of NsGeometry by position, so their order must follow
  // its declaration.
  return {c.sr, c.hop_size, runtime_.channels(), c.fft_size, c.df_order, c.df_lookahead, c.conv_lookahead};
}

void DeepFilter::process_hop(std::span<const float, kNsHop> in, std::span<float, kNsHop> out) {
  auto ok = runtime_.process(in, out);
  if (!ok) {
    fail_log_.note("deepfilter hop failed, outputting silence", ok.error());
    std::fill(out.begin(), out.end(), 0.0f);
  }
}

std::uint32_t DeepFilter::delay_samples() const { return geometry().delay_samples(); }

std::uint32_t DeepFilter::history_samples() const { return geometry().history_samples(); }

void DeepFilter::reset() {
  // The replacement is built in full before any member changes, so a failure leaves the running
  // state whole. The build happens on the calling thread, which waits for it.
  auto fresh = create_from(atten_lim_db_, model_);
  if (!fresh) {
    fail_log_.note("deepfilter reset failed, keeping state", fresh.error().message());
    return;
  }
  runtime_ = std::move((*fresh)->runtime_);
  fail_log_ = DropLog();
  atten_lim_db_ = (*fresh)->atten_lim_db_;
}

}  // namespace dovrin::audio
