/*
 * Generates the JavaScript that the shell runs in a page. The bridge script puts one frozen object
 * on the window; its `invoke` uses the module's function when there is one and the arguments are
 * not bytes, and otherwise a POST over the ipc scheme. In the other direction, emit_script and
 * message_script build short calls into `__emit` and `__message` of that object, which look up
 * listeners by event name and channels by id. The bridge therefore has to run in a page before
 * those calls can reach anything; a second run in the same window returns at once.
 */
#include "desktop/shell/bridge_script.h"

#include <fmt/format.h>

#include "desktop/shell/page_messages.h"
#include "proto/json.h"

namespace dovrin::desktop::shell {
namespace {

// The bridge. `__LABEL__` is replaced by the window's label as a JSON string, `__SOFTWARE__` by whether
// the view is drawn without hardware GL (true or false), `__POST__` by the name of the module's command
// function.
constexpr std::string_view kBridge = R"JS((() => {
  "use strict";
  if (window.__DOVRIN_SHELL__) return;
  const label = __LABEL__;
  const listeners = new Map();
  const channels = new Map();
  let nextChannel = 1;

  // The shell's module in this page's process defines this function before any script runs; without
  // the module every command goes over the ipc scheme.
  const post = typeof window.__POST__ === "function" ? window.__POST__ : null;
  try { delete window.__POST__; } catch (e) {}

  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);

  function invoke(command, args, options) {
    if (post && !isBytes(args)) {
      return new Promise((resolve, reject) => {
        post(String(command), JSON.stringify(args === undefined ? {} : args), (ok, text) => {
          if (!ok) return reject(new Error(text));
          try { resolve(text.length === 0 ? null : JSON.parse(text)); } catch (e) { reject(e); }
        });
      });
    }
    return fetchInvoke(command, args, options);
  }

  async function fetchInvoke(command, args, options) {
    let body;
    const headers = {};
    if (isBytes(args)) {
      body = args;
      const extra = (options && options.headers) || {};
      for (const name of Object.keys(extra)) headers[name] = String(extra[name]);
      headers["Content-Type"] = "application/octet-stream";
    } else {
      body = JSON.stringify(args === undefined ? {} : args);
      headers["Content-Type"] = "application/json";
    }
    const response = await fetch("ipc://localhost/" + encodeURIComponent(command),
                                 { method: "POST", body, headers });
    const text = await response.text();
    if (!response.ok) throw new Error(text);
    return text.length === 0 ? null : JSON.parse(text);
  }

  function listen(event, handler, options) {
    const entry = { handler, windowOnly: !!(options && options.target === "window") };
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(entry);
    return Promise.resolve(() => { set.delete(entry); });
  }

  function channel(onMessage) {
    const id = nextChannel++;
    channels.set(id, onMessage);
    return Object.freeze({ id, toJSON: () => ({ __channel: id }) });
  }

  async function findWindow(wanted) {
    const exists = await invoke("__window_exists", { label: wanted });
    if (!exists) return null;
    return Object.freeze({
      label: wanted,
      close: async () => { await invoke("__window_close", { label: wanted }); },
    });
  }

  function decode(base64) {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(base64).buffer;
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes.buffer;
  }

  function emit(event, payload, toThisWindowOnly) {
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of [...set]) {
      if (entry.windowOnly && !toThisWindowOnly) continue;
      try { entry.handler(payload); } catch (e) { console.error(e); }
    }
  }

  function message(id, base64) {
    const onMessage = channels.get(id);
    if (onMessage) onMessage(decode(base64));
  }

  function bytes(id, buffer) {
    const onMessage = channels.get(id);
    if (onMessage) onMessage(buffer);
  }

  Object.defineProperty(window, "__DOVRIN_SHELL__", {
    value: Object.freeze({
      label,
      nativeMeters: true,
      softwareDrawing: __SOFTWARE__,
      invoke,
      listen,
      channel,
      window: findWindow,
      convertFileSrc: (path, scheme) => scheme + "://localhost/" + encodeURIComponent(path),
      __emit: emit,
      __message: message,
      __bytes: bytes,
    }),
    writable: false,
    configurable: false,
  });
})();
)JS";

// The result brings its own quotation marks and escapes, so it can stand in a script wherever an
// expression may.
std::string quoted(std::string_view text) {
  std::string out;
  proto::json::write_string(out, text);
  return out;
}

}  // namespace

std::string bridge_script(std::string_view label, bool software_drawing) {
  std::string script(kBridge);
  // The template has to keep this marker and `__SOFTWARE__`, one of each: the result of find goes
  // straight into replace, which throws std::out_of_range when nothing was found.
  const std::string_view marker = "__LABEL__";
  script.replace(script.find(marker), marker.size(), quoted(label));
  const std::string_view software = "__SOFTWARE__";
  // Written as a bare word, so the page gets a boolean; a quoted "false" would count as true
  // there.
  script.replace(script.find(software), software.size(), software_drawing ? "true" : "false");
  const std::string_view post = "__POST__";
  // This marker occurs three times in the template: in the type test, in the read and in the
  // delete. Each search resumes where the last name was put in, so the loop ends only if that name
  // does not itself contain the marker.
  for (std::size_t at = script.find(post); at != std::string::npos; at = script.find(post, at))
    script.replace(at, post.size(), page_messages::kPostFunction);
  return script;
}

// The leading `&&` test makes the call do nothing in a page without the bridge. The event name is
// quoted, but the payload goes in as an expression and must already be valid JSON: event "tick"
// with payload "null" ends in `__emit("tick",null,false);`. With the flag false, `__emit` skips
// the listeners registered with target "window"; the others are called either way.
std::string emit_script(std::string_view event, std::string_view payload_json, bool this_window_only) {
  return fmt::format("window.__DOVRIN_SHELL__&&window.__DOVRIN_SHELL__.__emit({},{},{});", quoted(event), payload_json,
                     this_window_only ? "true" : "false");
}

std::string message_script(std::uint32_t id, std::string_view base64) {
  std::string script;
  // The fixed text and an id of ten digits come to 49 characters, so 64 beyond the payload lets
  // the whole script be built in one allocation.
  script.reserve(base64.size() + 64);
  script += fmt::format("window.__DOVRIN_SHELL__.__message({},\"", id);
  // Needs no escaping, since the base64 alphabet has neither quotation marks nor backslashes. The
  // page decodes it to an ArrayBuffer and ignores an id it has no channel for.
  script += base64;
  script += "\");";
  return script;
}

// `value` is placed between the quotation marks as it stands, so it has to be plain text that
// needs no escaping.
std::string motion_script(std::string_view value) { return fmt::format("window.__dovrinMotion = \"{}\";", value); }

}  // namespace dovrin::desktop::shell
