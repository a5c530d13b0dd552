#pragma once
// The user messages between the shell and its module in each page's process
// (page_extension/page_extension.cpp). Both sides include this header, so a name or a parameter type
// is changed in one place. Every message is answered; one that comes back unanswered tells the shell
// that the page's process has no module, and the shell falls back to scripts and the `ipc` scheme.

namespace dovrin::desktop::shell::page_messages {

// Shell to page: one message of a binary channel. (id, the memfd's index in the descriptor list, size);
// answered with an empty message once the page's listener has the bytes.
inline constexpr const char* kChannel = "dovrin-channel";
inline constexpr const char* kChannelType = "(uht)";

// Shell to page: one named event. (event, payload JSON as bytes, to this window only); answered with an
// empty message once the page's listeners have run.
inline constexpr const char* kEvent = "dovrin-event";
inline constexpr const char* kEventType = "(sayb)";

// Page to shell: one command with JSON arguments. (command, arguments JSON text); answered with
// (ok, text as bytes): the reply's JSON when ok, else the failure text.
inline constexpr const char* kInvoke = "dovrin-invoke";
inline constexpr const char* kInvokeType = "(ss)";
inline constexpr const char* kInvokeReplyType = "(bay)";

// The global function the module defines in every main frame before any script runs, and that the
// bridge script takes (and removes) at document start: (command, arguments JSON, done(ok, text)).
inline constexpr const char* kPostFunction = "__dovrinPost";

}  // namespace dovrin::desktop::shell::page_messages
