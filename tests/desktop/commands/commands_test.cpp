/*
 * Drives a CommandSet with hand-built calls and checks both the answer and what reached the hooks
 * behind it. A call goes in with a Responder; the set finds the command by name, reads its
 * arguments from the JSON body or the raw bytes and headers, and runs the matching hook, whose
 * result comes back through the Responder as a success flag and a text. Most tests share a rig
 * whose hooks record their input, while the video and window tests build their own hooks. Checking
 * the records after a refused call shows that bad arguments stop before the hook.
 */
#include "desktop/commands/commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace dovrin::desktop::commands {
namespace {

namespace fs = std::filesystem;

// What the Responder was given: JSON text on success, the message itself on failure. The defaults
// stand for a call that was not answered.
struct Answer {
  bool ok = false;
  std::string text;
};

// The body is copied in unparsed, so a test can pass an empty or malformed one and see how the
// command takes it. The window is "main" unless the test changes it afterwards.
shell::Call json_call(std::string_view command, std::string_view body = "") {
  shell::Call call;
  call.command = command;
  call.window = "main";
  call.body.assign(body.begin(), body.end());
  return call;
}

// The bytes are moved all the way into the call, which keeps their buffer at the same address; the
// upload test relies on that.
shell::Call raw_call(std::string_view command, std::vector<std::uint8_t> bytes,
                     std::vector<std::pair<std::string, std::string>> headers) {
  shell::Call call;
  call.command = command;
  call.window = "main";
  call.kind = shell::BodyKind::Raw;
  call.body = std::move(bytes);
  call.headers = std::move(headers);
  return call;
}

// A command set whose hooks record what reached them.
struct Rig {
  int hellos = 0;
  std::vector<std::pair<std::string, std::uint64_t>> pulls;
  std::vector<std::string> actions;
  std::vector<appcore::Event> events;
  std::vector<std::string> opened;
  // Set to true, it makes offer_event refuse, as a full event channel would.
  bool channel_full = false;
  // Starts as a success. Once a test sets a failure, each later dispatch returns it until it is
  // replaced.
  std::expected<void, std::string> dispatch_result;
  // The hooks hold this rig's address, so a Rig must stay where it was built. Hooks not named here
  // are left empty, and their commands count as unknown.
  CommandSet set{Hooks{
      .hello = [this] { ++hellos; },
      .latest =
          [this](std::string_view kind, std::uint64_t seen) {
            pulls.emplace_back(kind, seen);
            return std::string(R"({"seq":3,"value":{"a":1}})");
          },
      .dispatch =
          [this](const std::string& window, proto::json::Value* args) {
            // A null pointer means the call had a raw body; it is written as "raw" to tell it
            // apart from JSON null, written "null".
            actions.push_back(window + " " + (args ? proto::json::to_string(*args) : std::string("raw")));
            return dispatch_result;
          },
      .offer_event =
          [this](appcore::Event event) {
            // Refuses before recording, so events holds accepted ones only.
            if (channel_full) return false;
            events.push_back(std::move(event));
            return true;
          },
      .open = [this](const std::string& target) -> std::expected<void, std::string> {
        opened.push_back(target);
        return {};
      },
      .files_dir = [] { return std::optional<fs::path>(); },
  }};

  // The Responder writes to a local by reference, so the answer has to come before this returns.
  // That holds because none of the rig's hooks keeps a Responder for later.
  Answer call(shell::Call c) {
    Answer answer;
    set(std::move(c), shell::Responder([&](bool ok, std::string text) { answer = {ok, std::move(text)}; }));
    return answer;
  }
};

// A command whose hook is absent answers exactly like a name that doesn't exist, even with good
// arguments, and names are matched by case.
TEST(Commands, UnknownNamesAndCommandsWithoutTheirHook) {
  Rig rig;
  EXPECT_EQ(rig.call(json_call("nope")).text, "unknown command nope");
  EXPECT_EQ(rig.call(json_call("video_frames", R"({"onFrame":{"__channel":1}})")).text, "unknown command video_frames");
  EXPECT_EQ(rig.call(json_call("Latest", R"({"kind":"state","seen":0})")).text, "unknown command Latest");
  CommandSet bare{Hooks{}};
  Answer answer;
  bare(json_call("hello"), shell::Responder([&](bool ok, std::string text) { answer = {ok, text}; }));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "unknown command hello");
}

TEST(Commands, HelloAndLatestReachTheirHooks) {
  Rig rig;
  Answer hello = rig.call(json_call("hello"));
  EXPECT_TRUE(hello.ok);
  // A command with no value to return still answers with valid JSON, null.
  EXPECT_EQ(hello.text, "null");
  EXPECT_EQ(rig.hellos, 1);

  // The largest 64-bit unsigned value must arrive exactly; passing through a double would round it
  // up to 2^64.
  Answer latest = rig.call(json_call("latest", R"({"kind":"levels","seen":18446744073709551615})"));
  EXPECT_TRUE(latest.ok);
  EXPECT_EQ(latest.text, R"({"seq":3,"value":{"a":1}})");  // raw, not quoted again
  ASSERT_EQ(rig.pulls.size(), 1u);
  EXPECT_EQ(rig.pulls[0], (std::pair<std::string, std::uint64_t>("levels", 18446744073709551615u)));

  EXPECT_EQ(rig.call(json_call("latest", R"({"kind":"state"})")).text, "command latest: missing argument seen");
  EXPECT_EQ(rig.call(json_call("latest", R"({"kind":"state","seen":-1})")).text,
            "command latest: argument seen: invalid value: integer `-1`, expected u64");
  // Still the one good pull: a missing or negative argument fails before the hook runs.
  EXPECT_EQ(rig.pulls.size(), 1u);
}

// The hook reads the action itself (the view model's texts): it gets the calling window and the whole
// argument value, null JSON for a body that is empty or not JSON, nothing for raw bytes, and its failure
// text goes out as it is.
TEST(Commands, DispatchHandsTheArgumentsOverAndKeepsTheFailureText) {
  Rig rig;
  EXPECT_TRUE(rig.call(json_call("dispatch", R"({"action":{"type":"Leave"}})")).ok);
  EXPECT_TRUE(rig.call(json_call("dispatch", "")).ok);
  // Not JSON at all, yet the call succeeds, because judging the arguments is left to the hook. The
  // changed window shows up in the record as "compact null".
  shell::Call compact = json_call("dispatch", "{nope");
  compact.window = "compact";
  EXPECT_TRUE(rig.call(std::move(compact)).ok);
  EXPECT_TRUE(rig.call(raw_call("dispatch", {1, 2}, {})).ok);
  EXPECT_EQ(rig.actions,
            (std::vector<std::string>{R"(main {"action":{"type":"Leave"}})", "main null", "compact null", "main raw"}));
  rig.dispatch_result =
      std::unexpected(std::string("invalid args `action` for command `dispatch`: missing field `type`"));
  EXPECT_EQ(rig.call(json_call("dispatch", R"({"action":{}})")).text,
            "invalid args `action` for command `dispatch`: missing field `type`");
  rig.dispatch_result = std::unexpected(std::string("busy, try again"));
  EXPECT_EQ(rig.call(json_call("dispatch", R"({"action":{"type":"Leave"}})")).text, "busy, try again");
}

TEST(Commands, OpenLinkChecksBeforeOpening) {
  Rig rig;
  EXPECT_TRUE(rig.call(json_call("open_link", R"({"url":"https://example.org/x"})")).ok);
  // A refused scheme gets a plain sentence for the user, while an argument of the wrong type gets
  // the text with the command's and argument's names.
  EXPECT_EQ(rig.call(json_call("open_link", R"({"url":"file:///etc/passwd"})")).text,
            "this kind of link can't be opened");
  EXPECT_EQ(rig.call(json_call("open_link", R"({"url":5})")).text,
            "command open_link: argument url: invalid type: integer `5`, expected a string");
  // One entry: neither refused call reached the hook.
  EXPECT_EQ(rig.opened, std::vector<std::string>{"https://example.org/x"});
}

TEST(Commands, OpenFileWithoutACacheFolder) {
  Rig rig;
  // The rig's files_dir gives no folder, which is answered like a file that isn't in the cache.
  EXPECT_EQ(rig.call(json_call("open_file", R"({"fileId":7})")).text, "not downloaded yet");
  // Argument names must match exactly, so file_id counts as fileId missing.
  EXPECT_EQ(rig.call(json_call("open_file", R"({"file_id":7})")).text, "command open_file: missing argument fileId");
}

TEST(Commands, UploadsBecomeCoreEventsWithTheirHeadersRead) {
  Rig rig;
  std::vector<std::uint8_t> bytes{1, 2, 3};
  // Taken before the move below, so that it can be compared with the buffer the event ends up
  // holding.
  const std::uint8_t* data = bytes.data();
  // Header values travel percent-encoded: %C3%A9 becomes the two UTF-8 bytes of é, %20 a space and
  // %2F a slash.
  Answer ok = rig.call(raw_call("attach_file", std::move(bytes),
                                {{"x-file-name", "caf%C3%A9%20menu.txt"}, {"x-file-type", "text%2Fplain"}}));
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.text, "null");
  ASSERT_EQ(rig.events.size(), 1u);
  const auto* attach = std::get_if<appcore::Event::AttachFile>(&rig.events[0].value);
  ASSERT_NE(attach, nullptr);
  EXPECT_EQ(attach->name, "caf\xc3\xa9 menu.txt");
  EXPECT_EQ(attach->mime, "text/plain");
  EXPECT_EQ(*attach->bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(attach->bytes->data(), data);  // the body's buffer itself, not a copy

  Answer photo = rig.call(raw_call("set_avatar_photo", {9}, {{"x-file-type", "image/png"}}));
  EXPECT_TRUE(photo.ok);
  ASSERT_EQ(rig.events.size(), 2u);
  const auto* set = std::get_if<appcore::Event::SetAvatarPhoto>(&rig.events[1].value);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->mime, "image/png");

  // Both uploads insist on a raw body; a JSON one is refused with a text of its own and offers no
  // event.
  EXPECT_EQ(rig.call(json_call("attach_file", "{}")).text, "expected the file's bytes");
  EXPECT_EQ(rig.call(json_call("set_avatar_photo", "{}")).text, "expected the photo's bytes");
  rig.channel_full = true;
  // These calls carry no headers and still get as far as the full channel, so a missing name or
  // type is not what refuses them.
  EXPECT_EQ(rig.call(raw_call("attach_file", {1}, {})).text, "the app is busy, try again");
  EXPECT_EQ(rig.call(raw_call("set_avatar_photo", {1}, {})).text, "the app is busy, try again");
  EXPECT_EQ(rig.events.size(), 2u);
}

}  // namespace
}  // namespace dovrin::desktop::commands

namespace dovrin::desktop::commands {
namespace {

// The video and window commands read their arguments and hand them, with the calling window, to the
// hooks; the window tasks answer by themselves.
TEST(Commands, VideoAndWindowCommandsReachTheirHooksWithTheCallingWindow) {
  std::vector<std::string> seen;
  // Holds the reply that compact_mode was given, as a window task that finishes later would.
  std::optional<shell::Responder> later;
  Hooks hooks;
  hooks.video_frames = [&](const std::string& window, std::uint32_t channel) -> std::expected<void, std::string> {
    // Channel 9 stands for a window that has gone. It returns before recording, so it leaves no
    // entry in seen.
    if (channel == 9) return std::unexpected(std::string("no window labelled gone"));
    seen.push_back(fmt::format("frames {} {}", window, channel));
    return {};
  };
  hooks.video_cameras = [&](const std::string& window, std::vector<std::uint32_t> users) {
    seen.push_back(fmt::format("cameras {} {}", window, fmt::join(users, ",")));
  };
  hooks.compact_mode = [&](bool on, shell::Responder reply) {
    seen.push_back(fmt::format("compact {}", on));
    later = std::move(reply);
  };
  hooks.pop_out_screen = [&](shell::Responder reply) { reply.fail("could not open the window"); };
  CommandSet set{std::move(hooks)};
  auto call = [&](std::string_view command, std::string_view body, std::string window = "compact") {
    // Shared: a task may keep the answer beyond this call.
    auto answer = std::make_shared<Answer>(false, "unanswered");
    shell::Call c = json_call(command, body);
    c.window = std::move(window);
    set(std::move(c), shell::Responder([answer](bool ok, std::string text) { *answer = {ok, std::move(text)}; }));
    // A copy of the answer as it stands now: "unanswered" if the hook kept the reply.
    return *answer;
  };
  // The hook gets the bare number from inside the __channel object.
  EXPECT_EQ(call("video_frames", R"({"onFrame":{"__channel":3}})").text, "null");
  // The list passes through as sent, with its order, the repeated 4 and the 0 kept.
  EXPECT_EQ(call("video_cameras", R"({"users":[4,4,0]})", "screen").text, "null");
  EXPECT_EQ(call("video_frames", R"({"onFrame":{"__channel":9}})").text, "no window labelled gone");
  EXPECT_FALSE(call("video_frames", R"({"onFrame":7})").ok);
  EXPECT_FALSE(call("video_cameras", R"({"users":[-1]})").ok);
  EXPECT_EQ(call("video_cameras", "{}").text, "command video_cameras: missing argument users");
  // Unanswered is right here: the command leaves the reply to the hook and adds none of its own,
  // and the next check shows the hook has it.
  EXPECT_EQ(call("compact_mode", R"({"on":true})").text, "unanswered");
  ASSERT_TRUE(later.has_value());
  // The number 1 is not taken for true; the call fails before the hook, so seen gets no second
  // compact entry.
  EXPECT_EQ(call("compact_mode", R"({"on":1})").ok, false);
  EXPECT_EQ(call("pop_out_screen", "").text, "could not open the window");
  // Only the three calls with good arguments and a hook that recorded them, in the order they were
  // made.
  EXPECT_EQ(seen, (std::vector<std::string>{"frames compact 3", "cameras screen 4,4,0", "compact true"}));
}

TEST(Commands, NativeVideoLayoutHandsOverOnlyAWholeLayout) {
  std::vector<std::string> seen;
  Hooks hooks;
  hooks.native_video_layout = [&](const std::string& window,
                                  native_video::Layout layout) -> std::expected<void, std::string> {
    // The window "gone" makes the hook fail, to show that its text goes out unchanged.
    if (window == "gone") return std::unexpected(std::string("the event loop has ended"));
    seen.push_back(fmt::format("{} {}", window, native_video::layout_json(layout)));
    return {};
  };
  CommandSet set{std::move(hooks)};
  auto call = [&](std::string_view body, std::string window = "main") {
    Answer answer{false, "unanswered"};
    shell::Call c = json_call("native_video_layout", body);
    c.window = std::move(window);
    set(std::move(c), shell::Responder([&answer](bool ok, std::string text) { answer = {ok, std::move(text)}; }));
    return answer;
  };
  EXPECT_EQ(call(R"({"layout":{"remove":[3],"bg":[0,0,0]}})").text, "null");
  // One bad entry refuses the whole layout: the first removal never reaches the hook.
  const Answer refused = call(R"({"layout":{"remove":[3,-1]}})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "command native_video_layout: argument layout: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(call("{}").text, "command native_video_layout: missing argument layout");
  EXPECT_EQ(call(R"({"layout":{"bg":[1]}})").text,
            "command native_video_layout: argument layout: invalid length 1, expected 3 elements in sequence");
  EXPECT_EQ(call(R"({"layout":{}})", "gone").text, "the event loop has ended");
  EXPECT_EQ(seen, (std::vector<std::string>{R"(main {"bg":[0.0,0.0,0.0],"place":[],"remove":[3]})"}));
}

}  // namespace
}  // namespace dovrin::desktop::commands
