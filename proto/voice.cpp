/*
 * Turns a media header and payload into datagram bytes and back, and puts failures into words.
 * `write` and `parse` mirror each other offset by offset, so a change to a field's place or width
 * in one needs the same change in the other. Refusals come back as values holding the offending
 * numbers, which `text` formats only when asked.
 */
#include "proto/voice.h"

#include <algorithm>

namespace dovrin::proto::voice {

const char* packet_kind_name(PacketKind kind) {
  switch (kind) {
    case PacketKind::Audio: return "Audio";
    case PacketKind::KeepAlive: return "KeepAlive";
    case PacketKind::ScreenVideo: return "ScreenVideo";
    case PacketKind::CameraVideo: return "CameraVideo";
  }
  // Reached only by a value outside the enumerators; `parse` never yields one, as it refuses such
  // a kind byte first.
  return "Unknown";
}

std::string EncodeError::text() const {
  switch (which) {
    case PayloadTooLarge:
      return "payload too large: " + std::to_string(len) + " bytes (max " + std::to_string(max_payload) + ")";
    case BufferTooSmall:
      return "output buffer too small: need " + std::to_string(len) + ", have " + std::to_string(available);
  }
  return {};
}

std::string ParseError::text() const {
  switch (which) {
    case TooShort: return "packet too short: " + std::to_string(value) + " bytes";
    case TooLong: return "packet too long: " + std::to_string(value) + " bytes";
    case UnsupportedVersion: return "unsupported version " + std::to_string(value);
    case UnknownKind: return "unknown packet kind " + std::to_string(value);
    case VoiceWithoutPayload: return "voice packet without payload";
    case VideoWithoutPayload: return "video packet without payload";
  }
  return {};
}

std::expected<std::size_t, EncodeError> Header::write(std::span<const std::uint8_t> payload,
                                                      std::span<std::uint8_t> out) const {
  // Checked before the sum below, so `total` cannot exceed 1200 or wrap around.
  if (payload.size() > max_payload)
    return std::unexpected(EncodeError{EncodeError::PayloadTooLarge, payload.size(), 0});
  const std::size_t total = header_len + payload.size();
  if (out.size() < total) return std::unexpected(EncodeError{EncodeError::BufferTooSmall, total, out.size()});
  out[0] = version;
  out[1] = static_cast<std::uint8_t>(kind);
  // Shifting puts the high byte first whatever the host's byte order: id 0x01020304 goes out as 01
  // 02 03 04.
  out[2] = static_cast<std::uint8_t>(id >> 24);
  out[3] = static_cast<std::uint8_t>(id >> 16);
  out[4] = static_cast<std::uint8_t>(id >> 8);
  out[5] = static_cast<std::uint8_t>(id);
  out[6] = static_cast<std::uint8_t>(seq >> 8);
  out[7] = static_cast<std::uint8_t>(seq);
  out[8] = static_cast<std::uint8_t>(ts >> 24);
  out[9] = static_cast<std::uint8_t>(ts >> 16);
  out[10] = static_cast<std::uint8_t>(ts >> 8);
  out[11] = static_cast<std::uint8_t>(ts);
  // The header is already stored by now, so `payload` must not overlap the first 12 bytes of
  // `out`.
  std::copy(payload.begin(), payload.end(), out.begin() + header_len);
  return total;
}

std::expected<Datagram, ParseError> parse(std::span<const std::uint8_t> d) {
  if (d.size() > max_datagram) return std::unexpected(ParseError{ParseError::TooLong, d.size()});
  // Every fixed index below, up to d[11], and the `subspan` rely on this check.
  if (d.size() < header_len) return std::unexpected(ParseError{ParseError::TooShort, d.size()});
  if (d[0] != version) return std::unexpected(ParseError{ParseError::UnsupportedVersion, d[0]});
  // Keeps the cast below within the enumerators; a new kind needs this limit raised and a case in
  // the switch.
  if (d[1] > 3) return std::unexpected(ParseError{ParseError::UnknownKind, d[1]});
  Datagram out;
  out.header.kind = static_cast<PacketKind>(d[1]);
  // Each byte is widened before shifting, since it would otherwise promote to signed int and 0x80
  // << 24 would turn negative.
  out.header.id = (std::uint32_t{d[2]} << 24) | (std::uint32_t{d[3]} << 16) | (std::uint32_t{d[4]} << 8) | d[5];
  out.header.seq = static_cast<std::uint16_t>((d[6] << 8) | d[7]);
  out.header.ts = (std::uint32_t{d[8]} << 24) | (std::uint32_t{d[9]} << 16) | (std::uint32_t{d[10]} << 8) | d[11];
  // A datagram of exactly 12 bytes leaves this empty. It views the caller's bytes, which must
  // outlive the returned payload.
  const auto rest = d.subspan(header_len);
  switch (out.header.kind) {
    case PacketKind::Audio:
      if (rest.empty()) return std::unexpected(ParseError{ParseError::VoiceWithoutPayload, 0});
      out.payload = rest;
      break;
    case PacketKind::KeepAlive: out.payload = rest.first(0); break;
    case PacketKind::ScreenVideo:
    case PacketKind::CameraVideo:
      if (rest.empty()) return std::unexpected(ParseError{ParseError::VideoWithoutPayload, 0});
      out.payload = rest;
      break;
  }
  return out;
}

}  // namespace dovrin::proto::voice
