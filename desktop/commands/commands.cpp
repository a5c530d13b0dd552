/*
 * Maps the page's command names to handlers and answers each call with JSON text or a failure
 * text. `CommandSet` finds the row in `kCommands`, checks that the hooks serve it and calls its
 * handler. The handler is one of three template wrappers around a typed function: `raw` passes the
 * call as it is, `with_arguments` parses the arguments first, and `handing_over` also gives the
 * function the reply to move on. The functions themselves mostly check their input and call a
 * hook; they do not test whether the hook is set, so the check on the row has to come first.
 */
#include "desktop/commands/commands.h"

#include <algorithm>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "desktop/files/upload_header.h"
#include "desktop/links/links.h"
#include "desktop/shell/arguments.h"
#include "runtime/try.h"

namespace dovrin::desktop::commands {
namespace {

using shell::Arguments;
using shell::BodyKind;
using shell::Call;
using shell::Responder;

constexpr std::string_view kBusy = "the app is busy, try again";

// A binary channel as the page passes it in an argument.
struct ChannelRef {
  std::uint32_t channel = 0;
};

// The body's bytes moved once into the shared buffer the core event carries on.
appcore::Bytes shared_body(Call& call) {
  // Leaves `call.body` moved from, so a handler can use this only once per call and must not read
  // the body afterwards.
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(call.body));
}

}  // namespace
}  // namespace dovrin::desktop::commands

namespace dovrin::proto::members {
template <>
struct Table<desktop::commands::ChannelRef> {
  static constexpr std::string_view name = "Channel";
  static constexpr std::string_view expecting = "a channel";
  // The page's object must carry the number under "__channel"; the member is required.
  static constexpr auto fields = std::tuple{required("__channel", &desktop::commands::ChannelRef::channel)};
};
}  // namespace dovrin::proto::members

namespace dovrin::desktop::commands {
namespace {

// A command's answer: the reply's JSON text, or the failure's text.
using Answer = std::expected<std::string, std::string>;

constexpr std::string_view kNull = "null";

void answer(Responder& reply, Answer result) {
  if (!result) return reply.fail(std::move(result.error()));
  reply.json(std::move(*result));
}

// The three shapes of a command: one that reads the call's body as it is, one that reads the call's
// JSON arguments first (a failure to read them answers with the reader's text), and one that also hands
// the reply on to a task that answers when it is done.
using Handler = void (*)(const Hooks& hooks, Call& call, Responder& reply);

// The function is a template argument, not a captured value, so each instantiation is a plain
// function whose address fits `Handler` and can stand in the constant table.
template <Answer (*F)(const Hooks&, Call&)>
void raw(const Hooks& hooks, Call& call, Responder& reply) {
  answer(reply, F(hooks, call));
}

template <Answer (*F)(const Hooks&, Call&, Arguments&)>
void with_arguments(const Hooks& hooks, Call& call, Responder& reply) {
  auto args = Arguments::of(call);
  if (!args) return reply.fail(args.error());
  answer(reply, F(hooks, call, *args));
}

template <std::expected<void, std::string> (*F)(const Hooks&, Arguments&, Responder&)>
void handing_over(const Hooks& hooks, Call& call, Responder& reply) {
  auto args = Arguments::of(call);
  if (!args) return reply.fail(args.error());
  // `F` may have moved the reply into a hook, so it may return an error only while it still holds
  // the reply. `compact_mode` keeps to this by reading its argument before the move.
  if (auto read = F(hooks, *args, reply); !read) reply.fail(std::move(read.error()));
}

// The null answer of a hook that succeeded, or its failure text.
Answer null_or(std::expected<void, std::string> done) {
  TRY(std::move(done));
  return std::string(kNull);
}

Answer attach_file(const Hooks& hooks, Call& call) {
  // The file's bytes are the body itself, which leaves the headers to carry its name and type. A
  // JSON body is turned down before anything is moved out of the call.
  if (call.kind != BodyKind::Raw) return std::unexpected("expected the file's bytes");
  appcore::Event::AttachFile attach{files::upload_header(call.header("x-file-name")),
                                    files::upload_header(call.header("x-file-type")), shared_body(call)};
  // The bytes are already in the event here, so a refused offer cannot be repeated from this call;
  // the page has to send the file again.
  if (!hooks.offer_event(std::move(attach))) return std::unexpected(std::string(kBusy));
  return std::string(kNull);
}

Answer set_avatar_photo(const Hooks& hooks, Call& call) {
  if (call.kind != BodyKind::Raw) return std::unexpected("expected the photo's bytes");
  appcore::Event::SetAvatarPhoto photo{files::photo_header(call.header("x-file-type")), shared_body(call)};
  if (!hooks.offer_event(std::move(photo))) return std::unexpected(std::string(kBusy));
  return std::string(kNull);
}

Answer dispatch(const Hooks& hooks, Call& call) {
  // A null pointer tells the hook that the body was raw. A JSON body that does not parse is passed
  // on as a default value instead, and the hook decides what to make of it.
  if (call.kind == BodyKind::Raw) return null_or(hooks.dispatch(call.window, nullptr));
  auto parsed = proto::json::parse(call.text());
  proto::json::Value args = parsed ? std::move(*parsed) : proto::json::Value();
  // The hook gets a pointer to a local, valid only until it returns; it must copy what it wants to
  // keep.
  return null_or(hooks.dispatch(call.window, &args));
}

// The update commands use `raw`, so whatever arguments the page sends along are not looked at and
// cannot make the call fail.
Answer update_check(const Hooks& hooks, Call&) {
  hooks.update_check();
  return std::string(kNull);
}

// A successful text is sent as the JSON reply unchanged, so the hook has to supply finished JSON.
Answer update_status(const Hooks& hooks, Call&) { return hooks.update_status(); }

Answer update_install(const Hooks& hooks, Call&) {
  hooks.update_install();
  return std::string(kNull);
}

// Uses none of the arguments, yet they are still parsed, so a call whose arguments cannot be read
// fails before the hook runs.
Answer hello(const Hooks& hooks, Call&, Arguments&) {
  hooks.hello();
  return std::string(kNull);
}

Answer latest(const Hooks& hooks, Call&, Arguments& args) {
  // Both arguments are read before the hook is called; the first that is missing or of the wrong
  // type ends the command with the reader's text.
  auto kind = TRY(args.get<std::string>("kind"));
  auto seen = TRY(args.get<std::uint64_t>("seen"));
  return hooks.latest(kind, seen);
}

Answer video_frames(const Hooks& hooks, Call& call, Arguments& args) {
  auto channel = TRY(args.get<ChannelRef>("onFrame"));
  return null_or(hooks.video_frames(call.window, channel.channel));
}

Answer video_cameras(const Hooks& hooks, Call& call, Arguments& args) {
  auto users = TRY(args.get<std::vector<std::uint32_t>>("users"));
  hooks.video_cameras(call.window, std::move(users));
  return std::string(kNull);
}

std::expected<void, std::string> compact_mode(const Hooks& hooks, Arguments& args, Responder& reply) {
  auto on = TRY(args.get<bool>("on"));
  // The hook now owns the reply and answers it, possibly after this function has returned.
  // Returning success only tells `handing_over` to leave the reply alone.
  hooks.compact_mode(on, std::move(reply));
  return {};
}

std::expected<void, std::string> pop_out_screen(const Hooks& hooks, Arguments&, Responder& reply) {
  hooks.pop_out_screen(std::move(reply));
  return {};
}

Answer native_video_layout(const Hooks& hooks, Call& call, Arguments& args) {
  // The layout has its own reader instead of a member table; a layout it rejects does not reach
  // the hook.
  auto layout = TRY(args.get_with("layout", native_video::read_layout));
  return null_or(hooks.native_video_layout(call.window, std::move(layout)));
}

Answer native_meters(const Hooks& hooks, Call& call, Arguments& args) {
  auto meters = TRY(args.get_with("meters", meters::read_meters));
  return null_or(hooks.native_meters(call.window, std::move(meters)));
}

Answer open_link(const Hooks& hooks, Call&, Arguments& args) {
  auto url = TRY(args.get<std::string>("url"));
  return null_or(links::open(url, hooks.open));
}

// The page names the file by number only; the folder it is looked up in comes from the hooks.
Answer open_file(const Hooks& hooks, Call&, Arguments& args) {
  auto id = TRY(args.get<std::uint64_t>("fileId"));
  return null_or(files::open_file(hooks.files_dir(), id, hooks.open));
}

// Every page command: its name, whether the hooks serve it (one they do not is unknown) and its handler.
struct Command {
  std::string_view name;
  // Checked on each call before `handle`, which calls the hook without looking again.
  bool (*served)(const Hooks& hooks);
  Handler handle;
};

// For `open_link` and `open_file`, which are known whatever hooks are set.
constexpr auto always = [](const Hooks&) { return true; };

// The lookup is linear, so rows may stand in any order, but `command_names` returns them in this
// one. A new command needs a row whose test names the hook its function calls.
constexpr Command kCommands[] = {
    {"attach_file", [](const Hooks& h) { return bool(h.offer_event); }, raw<attach_file>},
    {"set_avatar_photo", [](const Hooks& h) { return bool(h.offer_event); }, raw<set_avatar_photo>},
    {"dispatch", [](const Hooks& h) { return bool(h.dispatch); }, raw<dispatch>},
    {"update_check", [](const Hooks& h) { return bool(h.update_check); }, raw<update_check>},
    {"update_status", [](const Hooks& h) { return bool(h.update_status); }, raw<update_status>},
    {"update_install", [](const Hooks& h) { return bool(h.update_install); }, raw<update_install>},
    {"hello", [](const Hooks& h) { return bool(h.hello); }, with_arguments<hello>},
    {"latest", [](const Hooks& h) { return bool(h.latest); }, with_arguments<latest>},
    {"video_frames", [](const Hooks& h) { return bool(h.video_frames); }, with_arguments<video_frames>},
    {"video_cameras", [](const Hooks& h) { return bool(h.video_cameras); }, with_arguments<video_cameras>},
    {"compact_mode", [](const Hooks& h) { return bool(h.compact_mode); }, handing_over<compact_mode>},
    {"pop_out_screen", [](const Hooks& h) { return bool(h.pop_out_screen); }, handing_over<pop_out_screen>},
    {"native_video_layout", [](const Hooks& h) { return bool(h.native_video_layout); },
     with_arguments<native_video_layout>},
    {"native_meters", [](const Hooks& h) { return bool(h.native_meters); }, with_arguments<native_meters>},
    {"open_link", always, with_arguments<open_link>},
    {"open_file", always, with_arguments<open_file>},
};

}  // namespace

// Lists the whole table, including commands the present hooks do not serve.
std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const Command& c : kCommands) names.push_back(c.name);
  return names;
}

void CommandSet::operator()(Call call, Responder reply) {
  const auto command = std::ranges::find(kCommands, std::string_view(call.command), &Command::name);
  // A command without its hook gets the same failure as a name that does not exist, so the page
  // cannot tell the two apart.
  if (command == std::ranges::end(kCommands) || !command->served(hooks_)) {
    return reply.fail(shell::unknown_command(call.command));
  }
  // The call and the reply live only until this operator returns, so a handler that answers later
  // has to move the reply out.
  command->handle(hooks_, call, reply);
}

}  // namespace dovrin::desktop::commands
