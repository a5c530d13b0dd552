#pragma once
// Why a camera could not start, and why a running camera ended; `message()` is the text the user sees.

#include <cstdint>
#include <string>

#include "client/video/encode/encoded_frame.h"

namespace dovrin::video {

struct CameraError {
  enum class Kind : std::uint8_t {
    NotAllowed,  // "camera access is not allowed (permissions of /dev/video*: the "video" group)"
    NoCamera,    // "no camera with id {id}"
    NoFormat,    // "the camera has no usable video format"
    Open,        // "opening the camera failed: {text}"
    NotStarted,  // "the camera did not start: {text}"
    NeedsV4l2,   // "cameras need V4L2 (video4linux)": access granted, yet the kernel offers no capture interface
    Encode,      // the encoder's own message
  };
  Kind kind = Kind::NotAllowed;
  std::string text;      // NoCamera: the id; Open, NotStarted: the cause
  EncodeError encode{};  // Encode only

  static CameraError not_allowed() { return {Kind::NotAllowed, {}, {}}; }
  static CameraError no_camera(std::string id) { return {Kind::NoCamera, std::move(id), {}}; }
  static CameraError no_format() { return {Kind::NoFormat, {}, {}}; }
  static CameraError open(std::string text) { return {Kind::Open, std::move(text), {}}; }
  static CameraError not_started(std::string text) { return {Kind::NotStarted, std::move(text), {}}; }
  static CameraError needs_v4l2() { return {Kind::NeedsV4l2, {}, {}}; }
  static CameraError encoder(EncodeError error) { return {Kind::Encode, {}, error}; }

  std::string message() const;
  bool operator==(const CameraError&) const = default;
};

struct CameraEnded {
  enum class Kind : std::uint8_t {
    Disconnected,  // "the camera was disconnected"
    TakenAway,     // "the camera was taken by another app or the system"
    Stopped,       // "the camera stopped": capture ended by itself
    Error,         // "camera error: {text}"
  };
  Kind kind = Kind::Stopped;
  std::string text;  // Error only

  static CameraEnded disconnected() { return {Kind::Disconnected, {}}; }
  static CameraEnded taken_away() { return {Kind::TakenAway, {}}; }
  static CameraEnded stopped() { return {Kind::Stopped, {}}; }
  static CameraEnded error(std::string text) { return {Kind::Error, std::move(text)}; }

  std::string message() const;
  bool operator==(const CameraEnded&) const = default;
};

}  // namespace dovrin::video
