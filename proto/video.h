#pragma once
// The 8-byte header at the start of every video fragment (the payload of a media datagram of kind
// ScreenVideo or CameraVideo), the reader of received fragments and the splitting of a frame body.
//
// Wire layout, big-endian: `frame` at 0..1, `frag` at 2..3, `frags` at 4..5, `flags` at 6, a reserved
// 0 at 7, then 1 to 1180 bytes of the frame body. A frame body of L bytes is cut into ceil(L / 1180)
// fragments; every fragment but the last carries exactly 1180 bytes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "proto/enums.h"
#include "proto/voice.h"

namespace dovrin::proto::video {

inline constexpr std::size_t header_len = 8;
inline constexpr std::size_t max_fragment_data = 1180;
// The largest frame body a sender sends (inclusive) and the fragments a receiver must accept for it.
inline constexpr std::size_t max_frame_body = 4 * 1024 * 1024;
inline constexpr std::size_t max_fragments_per_frame =
    (max_frame_body + max_fragment_data - 1) / max_fragment_data;  // 3555

// Flag bits.
inline constexpr std::uint8_t flag_key_frame = 1;
inline constexpr std::uint8_t flag_param_sets = 2;  // body starts with a u16 length n and n bytes of parameter sets
inline constexpr std::uint8_t flag_resend = 4;
inline constexpr std::uint8_t flag_long_term = 8;
inline constexpr std::uint8_t max_flags = 15;

// Why `VideoHeader::write` refused (no text: it is never shown).
struct VideoHeaderError {
  enum Case : std::uint8_t { BufferTooSmall, BadFragment, BadFlags, DataTooLarge };
  Case which;
  std::size_t len = 0;      // BufferTooSmall: output length; DataTooLarge: data length
  std::uint16_t frag = 0;   // BadFragment
  std::uint16_t frags = 0;  // BadFragment
  std::uint8_t flags = 0;   // BadFlags
  bool operator==(const VideoHeaderError&) const = default;
};

struct VideoHeader {
  std::uint16_t frame = 0;
  std::uint16_t frag = 0;
  std::uint16_t frags = 0;
  std::uint8_t flags = 0;

  // Writes the header and `data` into the first bytes of `out` and returns 8 plus the data length.
  // Checks in order: `frag` not below `frags` (BadFragment), flags above 15 (BadFlags), data over 1180
  // bytes (DataTooLarge), `out` too short (BufferTooSmall). On refusal nothing is written. Empty data is
  // written; readers refuse it.
  std::expected<std::size_t, VideoHeaderError> write(std::span<const std::uint8_t> data,
                                                     std::span<std::uint8_t> out) const;

  bool operator==(const VideoHeader&) const = default;
};

// Why a received fragment is malformed. These texts are for logs and tools only.
struct FragmentError {
  enum Case : std::uint8_t { NotVideo, NoData, ReservedNotZero, BadFragment, BadFlags };
  Case which;
  std::uint32_t a = 0;  // NotVideo: the datagram kind; ReservedNotZero: the byte; BadFragment: frag; BadFlags: flags
  std::uint32_t b = 0;  // BadFragment: frags

  // "not a video datagram (kind {})", "video fragment without data", "reserved byte {} is not 0",
  // "fragment {} of {}" or "bad video flags {}".
  std::string text() const;
  bool operator==(const FragmentError&) const = default;
};

// One received fragment: views into the datagram's bytes.
struct Fragment {
  std::uint32_t sender = 0;  // the datagram's `id`
  control::Stream stream = control::Stream::Screen;
  VideoHeader header;
  std::span<const std::uint8_t> data;
};

// Reads the fragment of a datagram that `voice::parse` accepted. Checks in order: kind audio or
// keep-alive (NotVideo), payload of 8 bytes or fewer, reserved byte not 0, `frag` not below `frags`,
// flags of 16 or more.
std::expected<Fragment, FragmentError> parse_fragment(const voice::Datagram& datagram);

// The number of fragments of a frame body of `body_len` bytes: ceil(body_len / 1180).
constexpr std::size_t fragment_count(std::size_t body_len) {
  return (body_len + max_fragment_data - 1) / max_fragment_data;
}

// The data of fragment `k` of a frame body (bytes k*1180 up to the smaller of (k+1)*1180 and the end).
std::span<const std::uint8_t> fragment_data(std::span<const std::uint8_t> body, std::size_t k);

// Cuts a frame body into its fragments' data, in order. An empty body, or one that would need more
// than 65,535 fragments, gives no fragments.
std::vector<std::span<const std::uint8_t>> split_frame(std::span<const std::uint8_t> body);

// Builds the body of a frame that carries parameter sets: their u16 big-endian length, the parameter
// sets, then the encoded frame. Refuses parameter sets longer than 65,535 bytes with nullopt.
std::optional<std::vector<std::uint8_t>> body_with_param_sets(std::span<const std::uint8_t> param_sets,
                                                              std::span<const std::uint8_t> frame);

// Splits a body whose flags have `flag_param_sets` into the parameter sets and the encoded frame;
// nullopt when the length prefix is missing or longer than the body.
struct ParamSetsSplit {
  std::span<const std::uint8_t> param_sets;
  std::span<const std::uint8_t> frame;
};
std::optional<ParamSetsSplit> split_param_sets(std::span<const std::uint8_t> body);

}  // namespace dovrin::proto::video
