/*
 * Moves files and avatar photos to and from the server, with a TCP connection of its own for each
 * exchange. connect sends the request line, and the server's reply decides whether the exchange
 * goes on. Uploads wait for Ready, send the raw bytes and take their result from a last reply;
 * downloads learn the size from Sending and read that many bytes. Reply lines and raw bytes must
 * come through the same reader, which may have buffered the start of the body together with the
 * reply line. Early returns drop the Connection, which closes both its descriptors.
 */
#include "client/net/transfer.h"

#include <algorithm>

#include <fmt/format.h>

#include "proto/utf8.h"
#include "runtime/try.h"

namespace dovrin::net::transfer {
namespace {

namespace request = proto::transfer::request;
namespace reply = proto::transfer::reply;

// A reply of a kind the exchange does not expect at that step.
TransferError unexpected_reply(const TransferReply& answer) {
  return TransferError::protocol(proto::transfer::render(answer));
}

// Reads the next reply, which must be of kind R.
template <typename R>
std::expected<R, TransferError> expect_reply(BufferedReader& reader) {
  // A refusal does not get as far as the type check: read_reply has already made it an error. What
  // fails the check is a well-formed reply of another kind.
  auto answer = TRY(read_reply(reader));
  auto* wanted = std::get_if<R>(&answer);
  if (!wanted) return std::unexpected(unexpected_reply(answer));
  return std::move(*wanted);
}

// Reads the exchange's last reply, which must be of kind R; the connection is shut down whatever came.
template <typename R>
std::expected<R, TransferError> last_reply(Connection& conn) {
  auto answer = expect_reply<R>(conn.reader);
  // The writer and the reader share one connection, so this ends the reading side too; nothing can
  // be exchanged on it afterwards.
  conn.writer.shutdown_both();
  return answer;
}

}  // namespace

std::expected<Connection, TransferError> connect(const SocketAddr& server, const TransferMsg& request,
                                                 const Timeouts& timeouts) {
  auto socket = connect_tcp(server, timeouts.connect);
  if (!socket) return std::unexpected(TransferError::io(socket.error()));
  // Time-outs belong to the socket and not to the descriptor, so setting them here also covers the
  // duplicate made for the reader. They limit each read or write, so a long transfer may take
  // longer in total as long as bytes keep moving.
  if (auto set = socket->set_read_timeout(timeouts.io); !set) return std::unexpected(TransferError::io(set.error()));
  if (auto set = socket->set_write_timeout(timeouts.io); !set) return std::unexpected(TransferError::io(set.error()));
  (void)socket->set_nodelay(true);  // only a latency nicety
  auto line = proto::control::encode_line(request);
  if (!line) return std::unexpected(TransferError::protocol(line.error().text()));
  if (auto sent = socket->write_all(*line); !sent) return std::unexpected(TransferError::io(sent.error()));
  // BufferedReader takes ownership of its socket, so it gets a second descriptor and the first
  // remains for writing and for the shutdown.
  auto second = socket->duplicate();
  if (!second) return std::unexpected(TransferError::io(second.error()));
  return Connection{std::move(*socket), BufferedReader(std::move(*second))};
}

// Every reply passes through here, so the length limit, the UTF-8 check and the handling of
// refusals hold for each exchange.
std::expected<TransferReply, TransferError> read_reply(BufferedReader& reader) {
  std::string line;
  auto read = reader.read_until_newline(line, kReplyLimit);
  if (!read) return std::unexpected(TransferError::io(read.error()));
  if (!proto::utf8::valid(line)) {
    return std::unexpected(TransferError::io(
        IoError(std::make_error_code(std::errc::illegal_byte_sequence), "stream did not contain valid UTF-8")));
  }
  // Empty only when the stream ended before any byte came; a blank line would still hold its
  // newline.
  if (line.empty()) return std::unexpected(TransferError::protocol("connection closed"));
  // The read stops at kReplyLimit bytes, so a line that reaches it counts as too long even if its
  // last byte is the newline. The longest line accepted has kReplyLimit - 1 bytes, newline
  // included.
  if (line.size() >= kReplyLimit) return std::unexpected(TransferError::protocol("line too long"));
  // The codec removes one "\n" and then one "\r".
  auto answer = proto::transfer::decode_reply(line);
  if (!answer) return std::unexpected(TransferError::protocol(answer.error().text()));
  // Made an error here so that callers see the server's own text and need no case for it.
  if (const auto* refused = std::get_if<reply::Refused>(&*answer)) {
    return std::unexpected(TransferError::refused(refused->message));
  }
  return std::move(*answer);
}

std::expected<std::uint64_t, TransferError> upload(const SocketAddr& server, std::uint32_t session_id,
                                                   std::uint32_t channel_id, std::string_view name,
                                                   std::string_view mime, std::span<const std::uint8_t> bytes,
                                                   const Progress& progress, const Timeouts& timeouts) {
  // Checked before connecting, so a file of the wrong size costs no network traffic. The shift by
  // 20 divides by 1,048,576 to show the limit in MB.
  if (bytes.empty() || bytes.size() > kMaxFileBytes) {
    return std::unexpected(TransferError::refused(fmt::format("files must be 1 byte to {} MB", kMaxFileBytes >> 20)));
  }
  const request::Upload ask{.session_id = session_id,
                            .channel_id = channel_id,
                            .name = std::string(name),
                            .size = bytes.size(),
                            .mime = std::string(mime)};
  auto conn = TRY(connect(server, ask, timeouts));
  // No file byte goes out before the server agrees, so a refusal arrives before any data is sent.
  TRY(expect_reply<reply::Ready>(conn.reader));

  std::uint64_t sent = 0;
  while (sent < bytes.size()) {
    // The last chunk holds what remains: two and a half chunks of data go out as two full ones and
    // a half one.
    const auto chunk = bytes.subspan(sent, std::min<std::size_t>(kChunk, bytes.size() - sent));
    if (auto wrote = conn.writer.write_all(chunk); !wrote) return std::unexpected(TransferError::io(wrote.error()));
    sent += chunk.size();
    // Counts bytes handed to the system, which the server may not have received yet. The callback
    // runs on this thread, so a slow one holds up the transfer.
    if (progress) progress(sent);
  }

  // Only this reply confirms the upload: the writes above succeed as soon as the system has taken
  // the bytes.
  return TRY(last_reply<reply::Uploaded>(conn)).file_id;
}

std::expected<Downloaded, TransferError> download(const SocketAddr& server, std::uint32_t session_id,
                                                  std::uint64_t file_id, Sink& sink, const Progress& progress,
                                                  const Timeouts& timeouts) {
  auto conn = TRY(connect(server, request::Download{.session_id = session_id, .file_id = file_id}, timeouts));
  auto sending = TRY(expect_reply<reply::Sending>(conn.reader));
  // The size is the server's claim, so it is held to the limit before anything reaches the sink.
  if (sending.size > kMaxFileBytes) {
    return std::unexpected(TransferError::protocol(fmt::format("file of {} bytes", sending.size)));
  }

  std::vector<std::uint8_t> buffer(kChunk);
  std::uint64_t received = 0;
  // An empty file skips the loop: the sink is only flushed and progress is not called.
  while (received < sending.size) {
    // The minimum is taken in 64 bits and is at most kChunk, so the cast loses nothing. Asking for
    // no more than remains keeps the count from passing sending.size.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sending.size - received, kChunk));
    // May give less than asked for; the first read often returns just the bytes that were buffered
    // along with the reply line.
    auto n = conn.reader.read(std::span(buffer).first(want));
    if (!n) return std::unexpected(TransferError::io(n.error()));
    if (*n == 0) {
      return std::unexpected(
          TransferError::protocol(fmt::format("connection closed after {} of {} bytes", received, sending.size)));
    }
    // A failure here or in a later read leaves the earlier bytes in the sink, so after an error
    // the caller must treat its content as incomplete.
    if (auto wrote = sink.write(std::span(buffer).first(*n)); !wrote) {
      return std::unexpected(TransferError::io(wrote.error()));
    }
    received += *n;
    if (progress) progress(received);
  }
  // Flushed before success is reported, so that a failure which shows only at the flush still
  // fails the download.
  if (auto flushed = sink.flush(); !flushed) return std::unexpected(TransferError::io(flushed.error()));
  conn.writer.shutdown_both();
  return Downloaded{std::move(sending.name), sending.size, std::move(sending.mime)};
}

std::expected<std::string, TransferError> upload_avatar(const SocketAddr& server, std::uint32_t session_id,
                                                        std::string_view mime, std::span<const std::uint8_t> bytes,
                                                        const Timeouts& timeouts) {
  // Refused before connecting, as in upload; the shift by 10 shows the limit in KB. An empty photo
  // gets the same message.
  if (bytes.empty() || bytes.size() > kMaxPhotoBytes) {
    return std::unexpected(TransferError::refused(fmt::format("photos must be at most {} KB", kMaxPhotoBytes >> 10)));
  }
  const request::UploadAvatar ask{.session_id = session_id, .size = bytes.size(), .mime = std::string(mime)};
  auto conn = TRY(connect(server, ask, timeouts));
  TRY(expect_reply<reply::Ready>(conn.reader));
  // A photo is small enough to go out in one call, without chunks or progress.
  if (auto wrote = conn.writer.write_all(bytes); !wrote) return std::unexpected(TransferError::io(wrote.error()));
  return TRY(last_reply<reply::AvatarSet>(conn)).hash;
}

std::expected<AvatarPhoto, TransferError> download_avatar(const SocketAddr& server, std::uint32_t session_id,
                                                          std::uint32_t person_id, std::string_view hash,
                                                          const Timeouts& timeouts) {
  const request::AvatarPhoto ask{.session_id = session_id, .person_id = person_id, .hash = std::string(hash)};
  auto conn = TRY(connect(server, ask, timeouts));
  auto sending = TRY(expect_reply<reply::Sending>(conn.reader));
  // Unlike a file, a photo of 0 bytes is an error. The check must come before the allocation
  // below, whose size the server names.
  if (sending.size == 0 || sending.size > kMaxPhotoBytes) {
    return std::unexpected(TransferError::protocol(fmt::format("photo of {} bytes", sending.size)));
  }
  // Sized in full beforehand, because read_exact fills exactly the length it is given.
  AvatarPhoto photo{std::move(sending.mime), std::vector<std::uint8_t>(static_cast<std::size_t>(sending.size))};
  if (auto read = conn.reader.read_exact(photo.bytes); !read) return std::unexpected(TransferError::io(read.error()));
  conn.writer.shutdown_both();
  return photo;
}

std::expected<void, TransferError> remove_avatar(const SocketAddr& server, std::uint32_t session_id,
                                                 const Timeouts& timeouts) {
  auto conn = TRY(connect(server, request::RemoveAvatar{.session_id = session_id}, timeouts));
  // The server answers a removal with AvatarSet, as it does an upload. Its hash is not used; the
  // reply itself confirms the removal.
  TRY(last_reply<reply::AvatarSet>(conn));
  return {};
}

}  // namespace dovrin::net::transfer
