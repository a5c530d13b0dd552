#pragma once
// The file-transfer client: chat files and avatar photos travel on TCP connections of their own to the
// server's control address, one connection per operation. Each sends one request line, reads one reply
// line and then, by operation, streams the bytes, reads a second reply or reads the announced bytes.
//
// Every function blocks (5 s to connect, 30 s per read or write) and owns its socket; call them from
// worker threads. Progress callbacks run on the calling thread after every chunk.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/net/socket.h"
#include "client/net/transfer_error.h"
#include "client/net/transfer_sink.h"
#include "proto/transfer_msg.h"

namespace dovrin::net::transfer {

using proto::transfer::TransferMsg;
using proto::transfer::TransferReply;

// Chat files: 1 byte to 25 MB; avatar photos: 1 byte to 128 KB.
inline constexpr std::uint64_t kMaxFileBytes = proto::transfer::max_file_size;
inline constexpr std::uint64_t kMaxPhotoBytes = proto::transfer::max_avatar_size;
// Uploads are written and downloads read in pieces of this size.
inline constexpr std::size_t kChunk = 65'536;
// At most this many bytes are read while looking for a reply line.
inline constexpr std::size_t kReplyLimit = 65'537;

// The time limits of a transfer connection (tests shorten them).
struct Timeouts {
  std::chrono::milliseconds connect = std::chrono::seconds(5);
  std::chrono::milliseconds io = std::chrono::seconds(30);
};

// Called with the bytes moved so far.
using Progress = std::function<void(std::uint64_t)>;

// What a download received.
struct Downloaded {
  std::string name;  // as announced by the server (clean it before using it as a file name)
  std::uint64_t size = 0;
  std::string mime;
};

// A downloaded avatar photo.
struct AvatarPhoto {
  std::string mime;
  std::vector<std::uint8_t> bytes;
};

// An open transfer connection: the handle to write on and a buffered reader on a second handle.
struct Connection {
  Socket writer;
  BufferedReader reader;
};

// Connects to `server`, sets the time-outs and no-delay, and sends `request` as one line.
std::expected<Connection, TransferError> connect(const SocketAddr& server, const TransferMsg& request,
                                                 const Timeouts& timeouts = {});

// Reads one reply line; a `Refused` reply is answered as TransferError::Refused with its message.
std::expected<TransferReply, TransferError> read_reply(BufferedReader& reader);

// Uploads a chat file for `channel_id`; answers the new file's id.
std::expected<std::uint64_t, TransferError> upload(const SocketAddr& server, std::uint32_t session_id,
                                                   std::uint32_t channel_id, std::string_view name,
                                                   std::string_view mime, std::span<const std::uint8_t> bytes,
                                                   const Progress& progress, const Timeouts& timeouts = {});

// Downloads chat file `file_id` into `sink`. On failure the sink keeps what arrived.
std::expected<Downloaded, TransferError> download(const SocketAddr& server, std::uint32_t session_id,
                                                  std::uint64_t file_id, Sink& sink, const Progress& progress,
                                                  const Timeouts& timeouts = {});

// Sets this user's avatar photo; answers its hash.
std::expected<std::string, TransferError> upload_avatar(const SocketAddr& server, std::uint32_t session_id,
                                                        std::string_view mime, std::span<const std::uint8_t> bytes,
                                                        const Timeouts& timeouts = {});

// Fetches the avatar photo `hash` of `person_id`.
std::expected<AvatarPhoto, TransferError> download_avatar(const SocketAddr& server, std::uint32_t session_id,
                                                          std::uint32_t person_id, std::string_view hash,
                                                          const Timeouts& timeouts = {});

// Removes this user's avatar photo.
std::expected<void, TransferError> remove_avatar(const SocketAddr& server, std::uint32_t session_id,
                                                 const Timeouts& timeouts = {});

}  // namespace dovrin::net::transfer
