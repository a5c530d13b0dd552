/*
 * Sets up the web context and answers the requests that pages make on the application's own URI
 * schemes. register_all ties each scheme to a handler: on_page replies at once from the page
 * files, on_scheme passes the path to a handler from the options, and on_ipc turns a request into
 * a Call for dispatch_, reading its body first if it has one. Scheme and command answers may come
 * later and from other threads, so their closures keep the request referenced and go through post_
 * to reach the main thread. All replies end in finish.
 */
#include "desktop/shell/schemes.h"

#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include "desktop/shell/glib_ref.h"
#include "desktop/shell/ipc_request.h"

namespace dovrin::desktop::shell {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Body is any movable type with data() and size(); here a string or a byte vector.
template <typename Body>
void finish(WebKitURISchemeRequest* request, unsigned status, std::string_view reason, const Headers& headers,
            Body body) {
  // The body moves to the heap and the GBytes points into it, so its bytes are not copied. They
  // must outlive this function because WebKit reads the stream later; the free function deletes
  // the box with the last reference to the bytes.
  auto* held = new Body(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<Body*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  // A string_view need not end in a zero byte, so a temporary string supplies one for the length
  // of the call.
  webkit_uri_scheme_response_set_status(response, status, std::string(reason).c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  // The response takes over soup_headers, which is why they are not freed below with the other
  // objects.
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

std::string_view reason_of(unsigned status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 503: return "Service Unavailable";
    // Also the phrase for 500, which serve_page returns when an asset cannot be decompressed.
    default: return "Internal Server Error";
  }
}

// A request's reference, released when the last holder lets go.
struct HeldRequest {
  WebKitURISchemeRequest* request;
  explicit HeldRequest(WebKitURISchemeRequest* r) : request(r) { g_object_ref(request); }
  // A copy would release the same reference twice; holders share one object through a shared_ptr
  // instead.
  HeldRequest(const HeldRequest&) = delete;
  HeldRequest& operator=(const HeldRequest&) = delete;
  ~HeldRequest() { g_object_unref(request); }
};

const Headers& cors_headers() {
  static const Headers headers{
      {"Access-Control-Allow-Origin", "*"},
      {"Access-Control-Allow-Methods", "POST, GET, OPTIONS"},
      {"Access-Control-Allow-Headers", "*"},
  };
  return headers;
}

// Reads a request body to its end without blocking the loop, straight into the vector the command gets.
struct BodyRead {
  GlibRef<GInputStream> stream;
  std::vector<std::uint8_t> data;
  std::size_t used = 0;
  std::move_only_function<void(std::expected<std::vector<std::uint8_t>, std::string>)> done;

  static constexpr std::size_t kChunk = 256 * 1024;

  static void start(BodyRead* read) {
    // Keeps at least kChunk free for each read and at least doubles when it grows. The first call
    // makes 256 KiB; after 100 KiB have come, 156 KiB are free, so it grows to 512 KiB. Growing
    // may move the data, so it must happen only here, while no read is under way.
    if (read->data.size() - read->used < kChunk)
      read->data.resize(std::max(read->data.size() * 2, read->used + kChunk));
    g_input_stream_read_async(read->stream.ptr, read->data.data() + read->used, read->data.size() - read->used,
                              G_PRIORITY_DEFAULT, nullptr, &BodyRead::on_read, read);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* read = static_cast<BodyRead*>(data);
    GError* error = nullptr;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    // Each read ends in one of three ways: an error or the end of the stream calls done and
    // deletes this object, and more data starts the next read. Nothing may touch the object after
    // the delete.
    if (got < 0) {
      std::string text = fmt::format("could not read the request: {}", error->message);
      g_error_free(error);
      read->done(std::unexpected(std::move(text)));
      delete read;
      return;
    }
    if (got == 0) {
      // Cuts off the spare room, so the command gets just the bytes that were read.
      read->data.resize(read->used);
      read->done(std::move(read->data));
      delete read;
      return;
    }
    read->used += static_cast<std::size_t>(got);
    start(read);
  }
};

// The request's headers, names in lower case.
Headers headers_of(WebKitURISchemeRequest* request) {
  Headers out;
  if (SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        in,
        [](const char* n, const char* v, gpointer out) {
          std::string lower(n);
          // Lower case lets on_ipc ask for "content-type" however the page spelled it. A name that
          // comes several times keeps an entry for each.
          for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
          static_cast<Headers*>(out)->emplace_back(std::move(lower), v);
        },
        &out);
  }
  return out;
}

// WebKit loads every module of this folder into the page's processes: the installed program's own,
// else the build tree's.
std::string page_extension_dir() {
  if (gchar* exe = g_file_read_link("/proc/self/exe", nullptr)) {
    gchar* bin = g_path_get_dirname(exe);
    gchar* dir = g_build_filename(bin, "..", "lib", "dovrin-web", nullptr);
    gchar* module = g_build_filename(dir, "libdovrin_page_extension.so", nullptr);
    // Tests for the module itself, not just its folder. A program at /usr/bin/x looks in
    // /usr/bin/../lib/dovrin-web.
    const bool installed = g_file_test(module, G_FILE_TEST_EXISTS);
    std::string out = dir;
    g_free(module);
    g_free(dir);
    g_free(bin);
    g_free(exe);
    if (installed) return out;
  }
  return DOVRIN_PAGE_EXTENSION_BUILD_DIR;
}

}  // namespace

std::shared_ptr<Schemes> Schemes::create(SchemeOptions options, Post post, WindowOf window_of, Dispatch dispatch) {
  std::shared_ptr<Schemes> schemes(
      new Schemes(std::move(options), std::move(post), std::move(window_of), std::move(dispatch)));
  // Registration hands WebKit a raw pointer to the object, and on_ipc later calls
  // weak_from_this(), which needs the shared_ptr made above.
  schemes->register_all();
  return schemes;
}

Schemes::Schemes(SchemeOptions options, Post post, WindowOf window_of, Dispatch dispatch)
    : options_(std::move(options)),
      post_(std::move(post)),
      window_of_(std::move(window_of)),
      dispatch_(std::move(dispatch)) {}

Schemes::~Schemes() {
  // Null when register_all has not run.
  if (context_) g_object_unref(context_);
}

void Schemes::register_all() {
  context_ = options_.ephemeral_storage ? webkit_web_context_new_ephemeral() : webkit_web_context_new();
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (options_.page_extension) {
    const std::string dir = options_.page_extension_dir.empty() ? page_extension_dir() : options_.page_extension_dir;
    // Must be set before the context starts its first web process, since the folder is read as a
    // process starts.
    webkit_web_context_set_web_extensions_directory(context_, dir.c_str());
  }
  webkit_web_context_register_uri_scheme(
      context_, "app", [](WebKitURISchemeRequest* r, gpointer self) { static_cast<Schemes*>(self)->on_page(r); }, this,
      nullptr);
  webkit_web_context_register_uri_scheme(
      context_, "ipc", [](WebKitURISchemeRequest* r, gpointer self) { static_cast<Schemes*>(self)->on_ipc(r); }, this,
      nullptr);
  for (const auto& [name, handler] : options_.schemes) {
    // WebKit keeps the Route's address, so each one has its own allocation that stays put while
    // routes_ grows. It points at the handler inside options_.schemes, so that map must not lose
    // entries afterwards.
    routes_.push_back(std::make_unique<Route>(Route{this, &handler}));
    webkit_web_context_register_uri_scheme(
        context_, name.c_str(),
        [](WebKitURISchemeRequest* r, gpointer data) {
          auto* route = static_cast<Route*>(data);
          route->self->on_scheme(*route->handler, r);
        },
        routes_.back().get(), nullptr);
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // These lists are fixed: a scheme that comes in through options_.schemes gets its handler above,
  // but neither mark unless it is named here too.
  for (const char* scheme : {"app", "ipc", "dovrinfile", "dovrinavatar"})
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  for (const char* scheme : {"ipc", "dovrinfile", "dovrinavatar"})
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

// Only the raw path counts: WebKit hands it over as the address has it, percent escapes kept.
void Schemes::on_scheme(const SchemeHandler& handler, WebKitURISchemeRequest* request) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string path = raw && *raw ? raw : "/";
  // Shared by the reply and the closure made from it, so the request stays referenced until the
  // last of them is gone, even if the handler drops the reply without calling it.
  auto held = std::make_shared<HeldRequest>(request);
  handler(std::move(path), [held, post = post_](SchemeAnswer answer) mutable {
    // The request is finished on the main thread whichever thread answers it.
    auto respond = [held, answer = std::move(answer)]() mutable {
      finish(held->request, answer.status, reason_of(answer.status), answer.headers, std::move(answer.body));
    };
    // On the main loop's own thread the answer goes out at once, without a turn through the queue.
    if (g_main_context_is_owner(g_main_context_default())) return respond();
    post(std::move(respond));
  });
}

void Schemes::on_page(WebKitURISchemeRequest* request) {
  // The reply is ready before this returns, so the request needs no extra reference here, unlike
  // in the other two handlers.
  PageReply reply = serve_page(webkit_uri_scheme_request_get_path(request), options_.extra_pages);
  const auto status = static_cast<unsigned>(reply.status);
  finish(request, status, reason_of(status), reply.headers, std::move(reply.body));
}

void Schemes::on_ipc(WebKitURISchemeRequest* request) {
  auto headers = cors_headers();
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A CORS preflight asks only for the headers: it is answered before the window and command
  // checks and is not dispatched.
  if (method && std::string_view(method) == "OPTIONS")
    return finish(request, 204, "No Content", headers, std::string());

  auto caller = window_of_(webkit_uri_scheme_request_get_web_view(request));
  auto name = ipc::command_name(webkit_uri_scheme_request_get_uri(request));
  if (!caller || !name) {
    headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    // If both checks failed, the window's text is sent; name.error() is read only when the caller
    // is known, which means the name is what failed.
    return finish(request, 400, "Bad Request", headers,
                  caller ? name.error() : std::string("not a window of this application"));
  }

  Call call;
  call.command = std::move(*name);
  call.window = std::move(*caller);
  call.headers = headers_of(request);
  call.kind = ipc::body_kind(call.header("content-type"));

  // Keeps the request alive after this function returns. The reference is given back once: in
  // respond after finishing, or below when post does not take the closure.
  g_object_ref(request);
  auto deliver = [request, post = post_](bool ok, std::string text) mutable {
    // Answers may come from tasks on other threads; the request is finished on the main thread.
    auto respond = [request, ok, text = std::move(text)]() mutable {
      auto headers = cors_headers();
      headers.emplace_back("Content-Type", ok ? "application/json" : "text/plain; charset=utf-8");
      finish(request, ok ? 200 : 400, ok ? "OK" : "Bad Request", headers, std::move(text));
      g_object_unref(request);
    };
    if (g_main_context_is_owner(g_main_context_default())) return respond();
    // A false result is taken to mean that respond will not run, so its release of the request is
    // made up for here.
    if (!post(std::move(respond))) g_object_unref(request);
  };

  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // Without a body the command is dispatched at once, with call.body left empty.
  if (!body) return dispatch_(std::move(call), Responder(std::move(deliver)));

  // Not held by anything else: it deletes itself in on_read once done has been called.
  auto* read = new BodyRead{GlibRef<GInputStream>(body), {}, 0, {}};
  // The read may end after this object is gone. A weak pointer lets done notice that and fail the
  // command, without keeping the object alive for the read.
  std::weak_ptr<Schemes> weak = weak_from_this();
  read->done = [weak, call = std::move(call),
                deliver = std::move(deliver)](std::expected<std::vector<std::uint8_t>, std::string> bytes) mutable {
    // Made before the checks so that each way out, a failed read, a closed application or a
    // dispatch, has a reply to use.
    Responder reply(std::move(deliver));
    if (!bytes) return reply.fail(std::move(bytes.error()));
    auto self = weak.lock();
    if (!self) return reply.fail("the application is closing");
    call.body = std::move(*bytes);
    self->dispatch_(std::move(call), std::move(reply));
  };
  BodyRead::start(read);
}

}  // namespace dovrin::desktop::shell
