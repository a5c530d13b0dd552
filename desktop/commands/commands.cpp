#include "desktop/commands/commands.h"

#include <memory>
#include <vector>

#include <fmt/format.h>

#include "desktop/files/upload_header.h"
#include "desktop/links/links.h"
#include "desktop/shell/arguments.h"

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
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(call.body));
}

}  // namespace
}  // namespace dovrin::desktop::commands

namespace dovrin::proto::members {
template <>
struct Table<desktop::commands::ChannelRef> {
  static constexpr std::string_view name = "Channel";
  static constexpr std::string_view expecting = "a channel";
  static constexpr auto fields = std::tuple{required("__channel", &desktop::commands::ChannelRef::channel)};
};
}  // namespace dovrin::proto::members

namespace dovrin::desktop::commands {

void CommandSet::operator()(Call call, Responder reply) {
  const std::string& name = call.command;
  auto unknown = [&] { reply.fail(shell::unknown_command(name)); };

  if (name == "attach_file") {
    if (!hooks_.offer_event) return unknown();
    if (call.kind != BodyKind::Raw) return reply.fail("expected the file's bytes");
    appcore::Event::AttachFile attach{files::upload_header(call.header("x-file-name")),
                                      files::upload_header(call.header("x-file-type")), shared_body(call)};
    if (!hooks_.offer_event(std::move(attach))) return reply.fail(std::string(kBusy));
    return reply.json("null");
  }
  if (name == "set_avatar_photo") {
    if (!hooks_.offer_event) return unknown();
    if (call.kind != BodyKind::Raw) return reply.fail("expected the photo's bytes");
    appcore::Event::SetAvatarPhoto photo{files::photo_header(call.header("x-file-type")), shared_body(call)};
    if (!hooks_.offer_event(std::move(photo))) return reply.fail(std::string(kBusy));
    return reply.json("null");
  }

  if (name == "dispatch" && hooks_.dispatch) {
    std::expected<void, std::string> sent;
    if (call.kind == BodyKind::Raw) {
      sent = hooks_.dispatch(nullptr);
    } else {
      auto parsed = proto::json::parse(call.text());
      proto::json::Value args = parsed ? std::move(*parsed) : proto::json::Value();
      sent = hooks_.dispatch(&args);
    }
    if (!sent) return reply.fail(std::move(sent.error()));
    return reply.json("null");
  }

  if (name == "update_check" && hooks_.update_check) {
    hooks_.update_check();
    return reply.json("null");
  }
  if (name == "update_status" && hooks_.update_status) return reply.json(hooks_.update_status());
  if (name == "update_install" && hooks_.update_install) {
    hooks_.update_install();
    return reply.json("null");
  }

  const bool known = (name == "hello" && hooks_.hello) || (name == "latest" && hooks_.latest) || name == "open_link" ||
                     name == "open_file" || (name == "video_frames" && hooks_.video_frames) ||
                     (name == "video_cameras" && hooks_.video_cameras) ||
                     (name == "compact_mode" && hooks_.compact_mode) ||
                     (name == "pop_out_screen" && hooks_.pop_out_screen) ||
                     (name == "native_video_layout" && hooks_.native_video_layout);
  if (!known) return unknown();
  auto args = Arguments::of(call);
  if (!args) return reply.fail(args.error());

  if (name == "hello") {
    hooks_.hello();
    return reply.json("null");
  }
  if (name == "latest") {
    auto kind = args->get<std::string>("kind");
    if (!kind) return reply.fail(kind.error());
    auto seen = args->get<std::uint64_t>("seen");
    if (!seen) return reply.fail(seen.error());
    return reply.json(hooks_.latest(*kind, *seen));
  }
  if (name == "video_frames") {
    auto channel = args->get<ChannelRef>("onFrame");
    if (!channel) return reply.fail(channel.error());
    if (auto made = hooks_.video_frames(call.window, channel->channel); !made) return reply.fail(made.error());
    return reply.json("null");
  }
  if (name == "video_cameras") {
    auto users = args->get<std::vector<std::uint32_t>>("users");
    if (!users) return reply.fail(users.error());
    hooks_.video_cameras(call.window, std::move(*users));
    return reply.json("null");
  }
  if (name == "compact_mode") {
    auto on = args->get<bool>("on");
    if (!on) return reply.fail(on.error());
    return hooks_.compact_mode(*on, std::move(reply));
  }
  if (name == "pop_out_screen") return hooks_.pop_out_screen(std::move(reply));
  if (name == "native_video_layout") {
    auto layout = args->get_with("layout", native_video::read_layout);
    if (!layout) return reply.fail(layout.error());
    if (auto handed = hooks_.native_video_layout(call.window, std::move(*layout)); !handed)
      return reply.fail(handed.error());
    return reply.json("null");
  }
  if (name == "open_link") {
    auto url = args->get<std::string>("url");
    if (!url) return reply.fail(url.error());
    if (auto opened = links::open(*url, hooks_.open); !opened) return reply.fail(opened.error());
    return reply.json("null");
  }
  // open_file
  auto id = args->get<std::uint64_t>("fileId");
  if (!id) return reply.fail(id.error());
  if (auto opened = files::open_file(hooks_.files_dir(), *id, hooks_.open); !opened) return reply.fail(opened.error());
  reply.json("null");
}

}  // namespace dovrin::desktop::commands
