#pragma once
// What app://localhost/ answers for a path: the embedded page's files (or a test page's), decompressed,
// with their content type; "/index.html" also carries the page's content security policy, as a header
// and as a meta element at the top of its head.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dovrin::desktop::shell {

// A file the shell serves on app://localhost/ besides the embedded page (test pages).
struct ExtraPage {
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // sent after Content-Type
};

struct PageReply {
  int status = 200;                                          // 200, 404 or 500
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type first
  std::string body;
};

// The reply for a request path (a query or fragment is ignored; "/" is "/index.html").
PageReply serve_page(std::string_view path, const std::map<std::string, ExtraPage, std::less<>>& extra_pages);

// `html` with a Content-Security-Policy meta element of `policy` right after its <head> tag (or at the
// start when there is none).
std::string with_policy_meta(std::string_view html, std::string_view policy);

}  // namespace dovrin::desktop::shell
