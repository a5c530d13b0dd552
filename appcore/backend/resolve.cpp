/*
 * Turns a server address into a socket address, with a name lookup only when the text is not
 * already a literal one. The lookup blocks the calling thread, and each failure comes back as text
 * that names the address.
 */
#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <memory>

#include <fmt/format.h>

#include "appcore/backend/backend.h"
#include "proto/debug_text.h"

namespace dovrin::appcore {

namespace {

// "host:port" or "[v6]:port" split into host and port; an error text when there is no usable port.
std::expected<std::pair<std::string, std::string>, std::string> split_host_port(std::string_view text) {
  // The last colon, so that "[::1]:8080" splits after the bracket.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::unexpected(std::string("invalid socket address"));
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  std::uint16_t number = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  // "70000" does not fit the 16-bit number, and "80x" leaves `end` short of the text's end; both
  // are refused.
  if (port.empty() || ec != std::errc() || end != port.data() + port.size()) {
    return std::unexpected(std::string("invalid port value"));
  }
  // The resolver expects an IPv6 host without its brackets.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::pair{std::string(host), std::string(port)};
}

}  // namespace

std::expected<net::SocketAddr, std::string> backend::resolve(std::string_view address) {
  if (auto literal = net::SocketAddr::parse(address)) return *literal;
  const std::string shown = proto::debug_text(address);
  auto parts = split_host_port(address);
  if (!parts) return std::unexpected(fmt::format("server address {}: {}", shown, parts.error()));
  addrinfo hints{};
  // Accepts IPv4 and IPv6; the stream type below avoids repeated entries for other socket types.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(parts->first.c_str(), parts->second.c_str(), &hints, &found); rc != 0) {
    // `EAI_SYSTEM` means the real cause is in `errno`.
    const std::string why =
        rc == EAI_SYSTEM ? std::error_code(errno, std::system_category()).message() : gai_strerror(rc);
    return std::unexpected(fmt::format("server address {}: {}", shown, why));
  }
  // Frees the list on every return below.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);
  for (const addrinfo* it = found; it; it = it->ai_next) {
    // The first entry that converts wins, in the resolver's order.
    if (auto addr = net::SocketAddr::from_sockaddr(it->ai_addr, it->ai_addrlen)) return *addr;
  }
  return std::unexpected(fmt::format("server address {} resolves to nothing", shown));
}

}  // namespace dovrin::appcore
