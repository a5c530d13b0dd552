#include "client/video/encode/openh264_backend.h"

#include <wels/codec_api.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "client/video/convert/band_converter.h"
#include "client/video/h264/bits.h"
#include "runtime/log.h"

namespace dovrin::video::encode {

namespace {

// The cores this process may run on (its affinity), else those of the machine.
int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

void library_message(void*, int level, const char* message) {
  std::string_view text(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  // Said at every initialisation with raster slices, which the library then encodes as it does its own:
  // raster slices cut where it cuts them gave the same bit rate and PSNR to the last digit.
  const bool raster_note = text.find("GOM based RC do not support SM_RASTER_SLICE") != std::string_view::npos;
  if (level <= WELS_LOG_ERROR && !raster_note) {
    log::warn("client::video::openh264", text);
  } else {
    log::debug("client::video::openh264", text);
  }
}

// One slice a thread, in bands of whole macroblock rows that differ by at most one row. The library's
// own split for a fixed slice count rounds each slice to its rate control's groups of four rows and
// gives the rest to the last: at 1080p 16, 16, 16 and 20 of 68 rows, so every frame waited for a slice
// a quarter larger than the others (equal bands: 0.1-0.5 ms less a 1080p frame on four threads, for
// the same bits and picture).
void set_slices(SSliceArgument& slices, int threads, int width, int height) {
  const int mb_width = (width + 15) / 16, mb_rows = (height + 15) / 16;
  threads = std::clamp(threads, 1, std::max(mb_rows, 1));
  if (threads == 1) {
    slices.uiSliceMode = SM_SINGLE_SLICE;
    slices.uiSliceNum = 1;
    return;
  }
  slices.uiSliceMode = SM_RASTER_SLICE;
  slices.uiSliceNum = static_cast<unsigned>(threads);
  for (int i = 0; i < threads; ++i) {
    const int rows = (i + 1) * mb_rows / threads - i * mb_rows / threads;
    slices.uiSliceMbNum[i] = static_cast<unsigned>(rows * mb_width);
  }
}

class OpenH264Backend final : public EncoderBackend {
 public:
  OpenH264Backend(ISVCEncoder* encoder, const SEncParamExt& params, OutputFn output)
      : encoder_(encoder), params_(params), output_(std::move(output)) {}
  ~OpenH264Backend() override {
    encoder_->Uninitialize();
    WelsDestroySVCEncoder(encoder_);
  }
  OpenH264Backend(const OpenH264Backend&) = delete;
  OpenH264Backend& operator=(const OpenH264Backend&) = delete;

  std::int32_t set_property(const Property& property) override {
    return std::visit([this](const auto& p) { return apply(p); }, property);
  }

  std::int32_t enable_ltr() override {
    SEncParamExt next = params_;
    next.bEnableLongTermReference = true;
    next.iLTRRefNum = 2;
    next.bEnableSceneChangeDetect = false;  // with it on, a recovery comes out as a key frame
    encoder_->Uninitialize();
    if (const int status = encoder_->InitializeExt(&next); status != cmResultSuccess) {
      encoder_->InitializeExt(&params_);
      reapply();
      return status;
    }
    params_ = next;
    reapply();
    ltr_ = true;
    return 0;
  }

  std::int32_t encode(const Picture& picture, MediaTime pts, const FrameOptions& options,
                      std::uintptr_t frame_ref) override {
    SSourcePicture source{};
    if (const std::int32_t status = to_i420(picture, source); status != 0) return status;
    source.uiTimeStamp = pts.timescale > 0 ? pts.value * 1000 / pts.timescale : 0;
    if (ltr_) feed_back(options);
    if (options.force_key) encoder_->ForceIntraFrame(true);
    SFrameBSInfo info{};
    if (const int status = encoder_->EncodeFrame(&source, &info); status != cmResultSuccess) return status;
    // Rate control may skip a frame; a skipped key frame or refresh would leave the receivers waiting
    // for the next periodic key frame, so it counts as failed and the encoder asks again.
    if (info.eFrameType == videoFrameTypeSkip && (options.force_key || options.force_refresh)) return cmUnknownReason;

    OutputRecord record;
    record.pts_value = pts.value;
    record.pts_timescale = pts.timescale;
    record.frame_ref = frame_ref;
    if (info.eFrameType != videoFrameTypeSkip) {
      std::vector<std::uint8_t> data;
      for (int layer = 0; layer < info.iLayerNum; ++layer) {
        const SLayerBSInfo& l = info.sLayerInfo[layer];
        std::size_t size = 0;
        for (int i = 0; i < l.iNalCount; ++i) size += static_cast<std::size_t>(l.pNalLengthInByte[i]);
        annex_b_to_lengths({l.pBsBuf, size}, data, sps_, pps_);
      }
      record.data = std::move(data);
    }
    if (record.data && ltr_) record.ltr_token = token_of(*record.data);
    record.has_format = sps_ && pps_;
    record.sps = sps_;
    record.pps = pps_;
    output_(record);
    return 0;
  }

  void complete_frames() override {}  // every frame was reported inside its `encode`

 private:
  // Acknowledged frames become marking feedback; a forced refresh asks for recovery from the newest
  // of them, so the next frame refers only to what the receivers hold.
  void feed_back(const FrameOptions& options) {
    for (const std::int64_t token : options.acked_tokens) {
      SLTRMarkingFeedback mark{LTR_MARKING_SUCCESS, static_cast<unsigned>(token >> 32),
                               static_cast<int>(token & 0xFFFF'FFFF), 0};
      encoder_->SetOption(ENCODER_LTR_MARKING_FEEDBACK, &mark);
      newest_acked_ = token;
    }
    if (options.force_refresh && newest_acked_) {
      SLTRRecoverRequest request{LTR_RECOVERY_REQUEST, static_cast<unsigned>(*newest_acked_ >> 32),
                                 static_cast<int>(*newest_acked_ & 0xFFFF'FFFF), last_frame_num_, 0};
      encoder_->SetOption(ENCODER_LTR_RECOVERY_REQUEST, &request);
    }
  }

  // `(IDR picture id << 32) | frame_num` of a frame the encoder marked as a long-term reference.
  std::optional<std::int64_t> token_of(std::span<const std::uint8_t> data) {
    if (!sps_ || !pps_) return std::nullopt;
    const auto sps = h264::read_sps(*sps_);
    const auto pps = h264::read_pps(*pps_);
    if (!sps || !pps) return std::nullopt;
    std::size_t at = 0;
    while (data.size() - at >= 4) {
      const std::size_t len =
          std::size_t{data[at]} << 24 | std::size_t{data[at + 1]} << 16 | std::size_t{data[at + 2]} << 8 | data[at + 3];
      at += 4;
      if (len > data.size() - at) break;
      if (const auto slice = h264::read_slice(data.subspan(at, len), *sps, *pps)) {
        if (slice->idr) idr_pic_id_ = slice->idr_pic_id;
        last_frame_num_ = static_cast<int>(slice->frame_num);
        if (!slice->long_term) return std::nullopt;
        return static_cast<std::int64_t>(std::uint64_t{idr_pic_id_} << 32 | slice->frame_num);
      }
      at += len;
    }
    return std::nullopt;
  }

  std::int32_t apply(const RealTime& p) { return p.on ? 0 : cmUnsupportedData; }
  std::int32_t apply(const ProfileLevel& p) {
    return p.profile == ProfileLevel::Profile::ConstrainedBaseline ? 0 : cmUnsupportedData;
  }
  std::int32_t apply(const AllowFrameReordering& p) { return p.allowed ? cmUnsupportedData : 0; }
  std::int32_t apply(const AverageBitRate& p) {
    return set_rate(ENCODER_OPTION_BITRATE, static_cast<double>(p.bits_per_second), params_.iTargetBitrate,
                    params_.sSpatialLayers[0].iSpatialBitrate);
  }
  std::int32_t apply(const DataRateLimits& p) {
    if (!(p.seconds > 0)) return cmInitParaError;
    return set_rate(ENCODER_OPTION_MAX_BITRATE, std::round(static_cast<double>(p.bytes) * 8 / p.seconds),
                    params_.iMaxBitrate, params_.sSpatialLayers[0].iMaxSpatialBitrate);
  }
  // Sets a rate in bit/s and, when the library takes it, keeps it in the parameters used to
  // re-initialise.
  std::int32_t set_rate(ENCODER_OPTION option, double bits, int& stream, int& layer) {
    if (!(bits > 0) || bits > INT32_MAX) return cmInitParaError;
    SBitrateInfo rate{SPATIAL_LAYER_ALL, static_cast<int>(bits)};
    const int status = encoder_->SetOption(option, &rate);
    if (status == cmResultSuccess) stream = layer = rate.iBitrate;
    return status;
  }
  std::int32_t apply(const MaxKeyFrameIntervalDuration& p) {
    if (!(p.seconds > 0)) return cmInitParaError;
    key_interval_seconds_ = p.seconds;
    return set_intra_period();
  }
  std::int32_t apply(const ExpectedFrameRate& p) {
    if (p.fps <= 0) return cmInitParaError;
    float fps = static_cast<float>(p.fps);
    const int status = encoder_->SetOption(ENCODER_OPTION_FRAME_RATE, &fps);
    if (status != cmResultSuccess) return status;
    params_.fMaxFrameRate = fps;
    params_.sSpatialLayers[0].fFrameRate = fps;
    return set_intra_period();
  }

  std::int32_t set_intra_period() {
    int frames = static_cast<int>(std::lround(key_interval_seconds_ * params_.fMaxFrameRate));
    frames = std::max(frames, 1);
    const int status = encoder_->SetOption(ENCODER_OPTION_IDR_INTERVAL, &frames);
    if (status == cmResultSuccess) params_.uiIntraPeriod = static_cast<unsigned>(frames);
    return status;
  }

  // After a re-initialisation: the intra period in frames follows the frame rate set since.
  void reapply() {
    int frames = static_cast<int>(params_.uiIntraPeriod);
    encoder_->SetOption(ENCODER_OPTION_IDR_INTERVAL, &frames);
    int format = videoFormatI420;
    encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
  }

  std::int32_t to_i420(const Picture& picture, SSourcePicture& source) {
    if (picture.width != params_.iPicWidth || picture.height != params_.iPicHeight) return cmInitParaError;
    source.iColorFormat = videoFormatI420;
    source.iPicWidth = picture.width;
    source.iPicHeight = picture.height;
    if (picture.layout == Picture::Layout::I420) {
      for (int i = 0; i < 3; ++i) {
        source.pData[i] = const_cast<std::uint8_t*>(picture.planes[i]);  // OpenH264 only reads it
        source.iStride[i] = picture.strides[i];
      }
      return 0;
    }
    const int w = picture.width, h = picture.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    i420_.resize(static_cast<std::size_t>(w) * h + 2 * static_cast<std::size_t>(cw) * ch);
    std::uint8_t* y = i420_.data();
    std::uint8_t* u = y + static_cast<std::size_t>(w) * h;
    std::uint8_t* v = u + static_cast<std::size_t>(cw) * ch;
    if (!converter().convert(picture, {y, w, u, cw, v, cw})) return cmInitParaError;
    source.pData[0] = y;
    source.pData[1] = u;
    source.pData[2] = v;
    source.iStride[0] = w;
    source.iStride[1] = cw;
    source.iStride[2] = cw;
    return 0;
  }

  // The conversion runs before the library's slice threads start on the picture, so it takes as many
  // helpers as there are slice threads, made at the first picture that needs one. Without them the
  // caller converts alone.
  convert::BandConverter& converter() {
    if (!converter_) {
      auto made = convert::BandConverter::create(params_.iMultipleThreadIdc > 1 ? params_.iMultipleThreadIdc : 0);
      if (!made)
        log::warn("client::video::encode", "colour conversion on the caller alone",
                  {{"error", made.error().message()}});
      converter_.emplace(made ? std::move(*made) : std::move(*convert::BandConverter::create(0)));
    }
    return *converter_;
  }

  ISVCEncoder* encoder_;
  SEncParamExt params_;
  OutputFn output_;
  double key_interval_seconds_ = 4.0;
  std::vector<std::uint8_t> i420_;
  std::optional<convert::BandConverter> converter_;
  std::optional<std::vector<std::uint8_t>> sps_, pps_;
  bool ltr_ = false;
  std::uint32_t idr_pic_id_ = 0;
  int last_frame_num_ = 0;
  std::optional<std::int64_t> newest_acked_;
};

std::expected<std::unique_ptr<EncoderBackend>, std::int32_t> create(Usage usage, int threads_asked, int width,
                                                                    int height, bool low_latency, OutputFn output) {
  ISVCEncoder* encoder = nullptr;
  if (const int status = WelsCreateSVCEncoder(&encoder); status != 0 || encoder == nullptr)
    return std::unexpected(status != 0 ? status : static_cast<int>(cmMallocMemeError));
  SEncParamExt p{};
  encoder->GetDefaultParams(&p);
  p.iUsageType = usage == Usage::Screen ? SCREEN_CONTENT_REAL_TIME : CAMERA_VIDEO_REAL_TIME;
  p.iPicWidth = width;
  p.iPicHeight = height;
  p.iRCMode = RC_BITRATE_MODE;
  p.bEnableFrameSkip = low_latency;
  p.iTargetBitrate = 1'000'000;
  p.iMaxBitrate = UNSPECIFIED_BIT_RATE;
  p.fMaxFrameRate = 30;
  p.uiIntraPeriod = 120;
  p.iTemporalLayerNum = 1;
  p.iSpatialLayerNum = 1;
  p.iEntropyCodingModeFlag = 0;
  p.eSpsPpsIdStrategy = CONSTANT_ID;
  const int threads = threads_asked > 0 ? std::min(threads_asked, 4) : slice_threads(width, height, usable_cores());
  p.iMultipleThreadIdc = static_cast<unsigned short>(threads);
  SSpatialLayerConfig& layer = p.sSpatialLayers[0];
  layer.iVideoWidth = width;
  layer.iVideoHeight = height;
  layer.fFrameRate = p.fMaxFrameRate;
  layer.iSpatialBitrate = p.iTargetBitrate;
  layer.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
  layer.uiProfileIdc = PRO_BASELINE;
  set_slices(layer.sSliceArgument, threads, width, height);
  // The library's balancing moves the slice boundaries by how long each slice took on the last frame:
  // on a shared machine that follows the neighbours' load, not the picture, costs 0.6-1.2 ms of slice
  // CPU a frame at 1080p and makes the stream differ from run to run. Equal slices stay put.
  p.bUseLoadBalancing = false;
  if (usage == Usage::Screen) {
    p.bEnableAdaptiveQuant = false;  // neither exists for screen content
    p.bEnableBackgroundDetection = false;
  }
  // A desktop's unchanged areas are unchanged to the bit, which the motion search finds without it:
  // background detection runs on the caller before the slices and in every slice (0.3-0.6 ms of the
  // caller's CPU and 1.4-2 ms of the slices' a 1080p frame), for the same picture at the same rate.
  if (usage == Usage::Desktop) p.bEnableBackgroundDetection = false;
  // The library's own messages go to our log rather than to standard error.
  WelsTraceCallback trace = &library_message;
  encoder->SetOption(ENCODER_OPTION_TRACE_CALLBACK, &trace);
  int level = WELS_LOG_WARNING;
  encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &level);
  if (const int status = encoder->InitializeExt(&p); status != cmResultSuccess) {
    WelsDestroySVCEncoder(encoder);
    return std::unexpected(status);
  }
  int format = videoFormatI420;
  encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
  return std::make_unique<OpenH264Backend>(encoder, p, std::move(output));
}

}  // namespace

int slice_threads(int width, int height, int cores) {
  if (width * height < 1280 * 720) return 1;
  return std::clamp(cores - 1, 1, 4);
}

void annex_b_to_lengths(std::span<const std::uint8_t> annex_b, std::vector<std::uint8_t>& out,
                        std::optional<std::vector<std::uint8_t>>& sps, std::optional<std::vector<std::uint8_t>>& pps) {
  // Start of each NAL unit's payload, just past its start code.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 2 < annex_b.size(); ++i) {
    if (annex_b[i] == 0 && annex_b[i + 1] == 0 && annex_b[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  }
  for (std::size_t n = 0; n < starts.size(); ++n) {
    std::size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : annex_b.size();
    while (end > starts[n] && annex_b[end - 1] == 0) --end;  // the next start code's leading zero
    const auto nal = annex_b.subspan(starts[n], end - starts[n]);
    if (nal.empty()) continue;
    switch (nal[0] & 0x1F) {
      case 7: sps.emplace(nal.begin(), nal.end()); break;
      case 8: pps.emplace(nal.begin(), nal.end()); break;
      default: {
        const auto len = static_cast<std::uint32_t>(nal.size());
        out.insert(out.end(), {static_cast<std::uint8_t>(len >> 24), static_cast<std::uint8_t>(len >> 16),
                               static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)});
        out.insert(out.end(), nal.begin(), nal.end());
      }
    }
  }
}

BackendFactory openh264_backend(Usage usage, int threads) {
  return [usage, threads](int width, int height, bool low_latency, OutputFn output) {
    return create(usage, threads, width, height, low_latency, std::move(output));
  };
}

}  // namespace dovrin::video::encode
