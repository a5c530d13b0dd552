#pragma once
// The lines of a file-transfer connection: the client's one request (`TransferMsg`) and the server's
// replies (`TransferReply`).
//
// A transfer connection carries one request line, the server's reply lines and the raw bytes of the
// file or photo. Upload and UploadAvatar are answered by Ready, then (after the client's `size` bytes)
// by Uploaded or AvatarSet; Download and AvatarPhoto by Sending, whose `size` raw bytes follow its line
// feed; RemoveAvatar by AvatarSet. Refused may stand in place of any reply. Lines are compact JSON
// objects, "type" first; replies are also read in the array form ["Kind", members...].
//
// Every operation here is pure and may run on any thread at the same time.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "proto/control.h"
#include "proto/kind_names.h"
#include "proto/members.h"

namespace dovrin::proto::transfer {

// Largest chat file and avatar photo, in bytes; an upload is never empty, a downloaded file may be.
inline constexpr std::uint64_t max_file_size = 26'214'400;
inline constexpr std::uint64_t max_avatar_size = 131'072;
// Longest reply line, its line feed included.
inline constexpr std::size_t max_reply_line = 65'536;

namespace request {

// Sends a chat file of `size` bytes (1 to 26,214,400) for the chat of `channel_id`.
struct Upload {
  std::uint32_t session_id = 0;
  std::uint32_t channel_id = 0;
  std::string name;
  std::uint64_t size = 0;
  std::string mime;

  bool operator==(const Upload&) const = default;
};

// Fetches the chat file `file_id`.
struct Download {
  std::uint32_t session_id = 0;
  std::uint64_t file_id = 0;

  bool operator==(const Download&) const = default;
};

// Sends the own new avatar photo of `size` bytes (1 to 131,072).
struct UploadAvatar {
  std::uint32_t session_id = 0;
  std::uint64_t size = 0;
  std::string mime;

  bool operator==(const UploadAvatar&) const = default;
};

// Removes the own avatar photo.
struct RemoveAvatar {
  std::uint32_t session_id = 0;

  bool operator==(const RemoveAvatar&) const = default;
};

// Fetches the avatar photo of `person_id` announced with `hash`.
struct AvatarPhoto {
  std::uint32_t session_id = 0;
  std::uint32_t person_id = 0;
  std::string hash;

  bool operator==(const AvatarPhoto&) const = default;
};

}  // namespace request

namespace reply {

// Ready for the raw bytes of an upload.
struct Ready {
  bool operator==(const Ready&) const = default;
};

// The chat file is stored as `file_id`.
struct Uploaded {
  std::uint64_t file_id = 0;

  bool operator==(const Uploaded&) const = default;
};

// Exactly `size` raw bytes follow this line.
struct Sending {
  std::string name;
  std::uint64_t size = 0;
  std::string mime;

  bool operator==(const Sending&) const = default;
};

// The server refuses; `message` is shown to the user unchanged.
struct Refused {
  std::string message;

  bool operator==(const Refused&) const = default;
};

// The own avatar photo changed; after an upload, `hash` names the new photo.
struct AvatarSet {
  std::string hash;

  bool operator==(const AvatarSet&) const = default;
};

}  // namespace reply

using TransferMsg = std::variant<request::Upload, request::Download, request::UploadAvatar, request::RemoveAvatar,
                                 request::AvatarPhoto>;

using TransferReply = std::variant<reply::Ready, reply::Uploaded, reply::Sending, reply::Refused, reply::AvatarSet>;

// Reads one reply line, with or without its "\n" or "\r\n".
std::expected<TransferReply, control::ControlError> decode_reply(std::string_view line);

// Writes one reply as a complete line (for test servers and tests).
std::string encode_reply(const TransferReply& reply, members::Form form = members::Form::Object);

// Reads one request line (for test servers and tests).
std::expected<TransferMsg, control::ControlError> decode_request(std::string_view line);

// The kind name ("Upload", "Sending", ...).
std::string_view kind_name(const TransferMsg& msg);
std::string_view kind_name(const TransferReply& reply);

// The one-line debug rendering: "Ready", "Uploaded { file_id: 42 }".
std::string render(const TransferReply& reply);
std::string render(const TransferMsg& msg);

}  // namespace dovrin::proto::transfer

namespace dovrin::proto::control {

// Writes a transfer request as one line: "type" first, then every member in declaration order, then
// "\n". Never fails; the error stays in the signature for callers to pass on.
std::expected<std::string, ControlError> encode_line(const transfer::TransferMsg& msg);

}  // namespace dovrin::proto::control

namespace dovrin::proto::members {

template <>
struct Table<transfer::request::Upload> : KindNamesOf<"TransferMsg", transfer::request::Upload> {
  using T = transfer::request::Upload;
  static constexpr auto fields = std::tuple{
      required("session_id", &T::session_id),
      required("channel_id", &T::channel_id),
      required("name", &T::name),
      required("size", &T::size),
      required("mime", &T::mime),
  };
};

template <>
struct Table<transfer::request::Download> : KindNamesOf<"TransferMsg", transfer::request::Download> {
  using T = transfer::request::Download;
  static constexpr auto fields = std::tuple{required("session_id", &T::session_id), required("file_id", &T::file_id)};
};

template <>
struct Table<transfer::request::UploadAvatar> : KindNamesOf<"TransferMsg", transfer::request::UploadAvatar> {
  using T = transfer::request::UploadAvatar;
  static constexpr auto fields =
      std::tuple{required("session_id", &T::session_id), required("size", &T::size), required("mime", &T::mime)};
};

template <>
struct Table<transfer::request::RemoveAvatar> : KindNamesOf<"TransferMsg", transfer::request::RemoveAvatar> {
  using T = transfer::request::RemoveAvatar;
  static constexpr auto fields = std::tuple{required("session_id", &T::session_id)};
};

template <>
struct Table<transfer::request::AvatarPhoto> : KindNamesOf<"TransferMsg", transfer::request::AvatarPhoto> {
  using T = transfer::request::AvatarPhoto;
  static constexpr auto fields = std::tuple{required("session_id", &T::session_id),
                                            required("person_id", &T::person_id), required("hash", &T::hash)};
};

template <>
struct Table<transfer::reply::Ready> : KindNamesOf<"TransferReply", transfer::reply::Ready> {
  static constexpr std::tuple<> fields{};
};

template <>
struct Table<transfer::reply::Uploaded> : KindNamesOf<"TransferReply", transfer::reply::Uploaded> {
  using T = transfer::reply::Uploaded;
  static constexpr auto fields = std::tuple{required("file_id", &T::file_id)};
};

template <>
struct Table<transfer::reply::Sending> : KindNamesOf<"TransferReply", transfer::reply::Sending> {
  using T = transfer::reply::Sending;
  static constexpr auto fields =
      std::tuple{required("name", &T::name), required("size", &T::size), required("mime", &T::mime)};
};

template <>
struct Table<transfer::reply::Refused> : KindNamesOf<"TransferReply", transfer::reply::Refused> {
  using T = transfer::reply::Refused;
  static constexpr auto fields = std::tuple{required("message", &T::message)};
};

template <>
struct Table<transfer::reply::AvatarSet> : KindNamesOf<"TransferReply", transfer::reply::AvatarSet> {
  using T = transfer::reply::AvatarSet;
  static constexpr auto fields = std::tuple{required("hash", &T::hash)};
};

}  // namespace dovrin::proto::members
