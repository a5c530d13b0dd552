#pragma once
// The 12-byte header at the start of every media datagram (audio, keep-alive, screen and camera video).
//
// Wire layout, big-endian: version (always 1) at 0, kind at 1, `id` (the sender's session id) at 2..5,
// `seq` at 6..7, `ts` at 8..11, then a payload of 0 to 1188 bytes. A whole datagram is at most 1200
// bytes. Both functions work in caller-supplied bytes: no allocation, no state, no input or output.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace dovrin::proto::voice {

inline constexpr std::size_t header_len = 12;
inline constexpr std::size_t max_payload = 1188;
inline constexpr std::size_t max_datagram = header_len + max_payload;  // 1200
inline constexpr std::uint8_t version = 1;

// The kind byte. The two video kinds are 2 plus the stream's index (screen 0, camera 1).
enum class PacketKind : std::uint8_t { Audio = 0, KeepAlive = 1, ScreenVideo = 2, CameraVideo = 3 };

// "Audio", "KeepAlive", "ScreenVideo" or "CameraVideo".
const char* packet_kind_name(PacketKind kind);

// Why `Header::write` refused.
struct EncodeError {
  enum Case : std::uint8_t { PayloadTooLarge, BufferTooSmall };
  Case which;
  std::size_t len = 0;        // PayloadTooLarge: payload length; BufferTooSmall: bytes needed
  std::size_t available = 0;  // BufferTooSmall: length of the output buffer

  // "payload too large: {} bytes (max 1188)" or "output buffer too small: need {}, have {}".
  std::string text() const;
  bool operator==(const EncodeError&) const = default;
};

// Why `parse` refused a datagram.
struct ParseError {
  enum Case : std::uint8_t {
    TooShort,
    TooLong,
    UnsupportedVersion,
    UnknownKind,
    VoiceWithoutPayload,
    VideoWithoutPayload
  };
  Case which;
  std::size_t value = 0;  // the length, the version byte or the kind byte; 0 for the payload cases

  // "packet too short: {} bytes", "packet too long: {} bytes", "unsupported version {}",
  // "unknown packet kind {}", "voice packet without payload" or "video packet without payload".
  std::string text() const;
  bool operator==(const ParseError&) const = default;
};

struct Header {
  std::uint32_t id = 0;
  std::uint32_t ts = 0;
  std::uint16_t seq = 0;
  PacketKind kind = PacketKind::Audio;

  // Writes the header and then `payload` into the first bytes of `out` and returns 12 plus the payload
  // length. Refuses a payload over 1188 bytes, then an `out` shorter than the datagram; on refusal
  // nothing is written. Any kind and an empty payload are written (a reader refuses the latter).
  std::expected<std::size_t, EncodeError> write(std::span<const std::uint8_t> payload,
                                                std::span<std::uint8_t> out) const;

  bool operator==(const Header&) const = default;
};

// A parsed datagram: the header and its payload, a view into the datagram's own bytes.
struct Datagram {
  Header header;
  std::span<const std::uint8_t> payload;
};

// Reads one received datagram. Checks, in order: longer than 1200 bytes, shorter than 12, version not
// 1, kind 4 or more, audio without payload, video without payload. A keep-alive's payload is empty
// whatever follows its header.
std::expected<Datagram, ParseError> parse(std::span<const std::uint8_t> datagram);

}  // namespace dovrin::proto::voice
