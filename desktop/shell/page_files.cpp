/*
 * Turns a request path into a complete reply of status, headers and body. serve_page looks first
 * among the caller's extra pages, then among the embedded assets, and a failure there becomes a
 * plain-text 404 or 500. HTML assets pass through with_policy_meta, so header and document state
 * the same policy; extra pages go out with just the headers they were given.
 */
#include "desktop/shell/page_files.h"

#include "desktop/assets/assets.h"

namespace dovrin::desktop::shell {
namespace {

PageReply text_reply(int status, std::string text) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(text)};
}

std::string attribute_escaped(std::string_view text) {
  std::string out;
  // Each input character is looked at once, so the & of an added entity is not escaped again: a"b
  // becomes a&quot;b.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string with_policy_meta(std::string_view html, std::string_view policy) {
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + attribute_escaped(policy) + "\">";
  std::size_t at = 0;
  // 6 is the length of "<head>"; only that exact spelling matches, otherwise the element goes in
  // at position 0.
  if (const auto head = html.find("<head>"); head != std::string_view::npos) at = head + 6;
  std::string out;
  out.reserve(html.size() + meta.size());
  out.append(html.substr(0, at)).append(meta).append(html.substr(at));
  return out;
}

PageReply serve_page(std::string_view path, const std::map<std::string, ExtraPage, std::less<>>& extra_pages) {
  // "/a?x=1" gives "/a"; with neither mark in it the whole path stays.
  std::string_view bare = path.substr(0, path.find_first_of("?#"));
  if (auto it = extra_pages.find(bare); it != extra_pages.end()) {
    PageReply reply{200, {{"Content-Type", it->second.content_type}}, it->second.body};
    reply.headers.insert(reply.headers.end(), it->second.headers.begin(), it->second.headers.end());
    return reply;
  }

  const assets::Asset* asset = assets::find(path);
  if (!asset) return text_reply(404, "not found");
  auto bytes = assets::decompress(*asset);
  if (!bytes) return text_reply(500, bytes.error());
  PageReply reply{200, {{"Content-Type", std::string(asset->content_type)}}, {}};
  reply.body.assign(bytes->begin(), bytes->end());
  // Both documents of the page (index.html, and screen.html of the screen window) carry the policy.
  if (asset->content_type.starts_with("text/html")) {
    const std::string policy = assets::page_policy();
    reply.headers.emplace_back("Content-Security-Policy", policy);
    reply.body = with_policy_meta(reply.body, policy);
  }
  return reply;
}

}  // namespace dovrin::desktop::shell
