#pragma once
// Opening a link from the chat: only web and mail links, checked before anything is started.

#include <expected>
#include <string>
#include <string_view>

#include "desktop/links/system_open.h"

namespace dovrin::desktop::links {

// Whether a link may be opened: at most 2,048 bytes; no whitespace (Unicode White_Space) and no control
// character anywhere; "https://", "http://" or "mailto:" (in any letter case) with at least one more
// byte after it. A mail link's query may only carry the fields every mail program reads as text,
// "subject", "body", "cc" and "bcc" (names in any letter case, percent-encoded or not): a field such as
// "attach" could make the mail program send a local file to whoever wrote the link.
bool allowed(std::string_view url);

// The command open_link: a refused link logs WARN "refused to open a link with a scheme that isn't
// allowed" and fails with "this kind of link can't be opened"; an allowed one logs INFO "opening a chat
// link" and goes to `open` exactly as received; when that fails, WARN "opening a link failed" with the
// error and the failure "could not open the link". Target dovrin_desktop::links.
std::expected<void, std::string> open(std::string_view url, const Opener& open);

}  // namespace dovrin::desktop::links
