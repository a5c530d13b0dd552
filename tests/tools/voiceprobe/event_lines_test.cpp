// The voice probe's event lines: every kind of session event writes its name and then its own fields
// as members, byte for byte as scripts and benchmarks read them.

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/video/reassemble/reassembler.h"
#include "client/video/worker/video_report.h"
#include "tools/voiceprobe/probe_json.h"

namespace dovrin::voiceprobe {
namespace {

using session::SessionEvent;
namespace server = proto::control::server;

// Sets every field that the Stats line writes, each to a value other than its default, so that a
// missing or swapped field shows in the comparison.
SessionEvent::Stats full_stats() {
  SessionEvent::Stats s;
  s.input_rate = 48000;
  s.output_rate = 44100;
  // Parsed from the same text the line must show again, so the written mode can be read back.
  s.ns = *audio::NsMode::parse("strong:40");
  s.rx_dropped = 3;
  s.lost_events = 1;
  // A float that has no exact binary form: the line must show -37.2 and not the longer digits of
  // its value as a double.
  s.mic_level_db = -37.2f;
  s.audio_state = 1;
  s.echo_status = 2;
  return s;
}

// The quotes in the text must come out escaped. The fields left unset here, such as `files` and
// `mentions_all`, are still written with their defaults.
SessionEvent::Chat chat() {
  SessionEvent::Chat c;
  c.id = 9;
  c.from = 2;
  c.channel_id = 10;
  c.text = "a \"quoted\" word";
  // Needs more than 32 bits, so a timestamp cut short would show.
  c.ts_ms = 1700000000123;
  c.mentions = {4};
  c.reply = proto::control::ReplyRef{.id = 7, .person = 3, .name = "Ada", .snippet = "hi"};
  return c;
}

// One message with two fields set. Its line shows which members a message has in any case, and
// `around` and `after`, which stay unset, must be written as null.
SessionEvent::History history() {
  SessionEvent::History h;
  h.channel_id = 10;
  h.messages.emplace_back();
  h.messages.back().id = 1;
  h.messages.back().text = "first";
  h.more = true;
  h.before = 5;
  return h;
}

// Description and site name stay empty, and the line must carry them as empty strings rather than
// leave them out.
SessionEvent::LinkPreview link_preview() {
  SessionEvent::LinkPreview p;
  p.channel_id = 10;
  p.message_id = 9;
  p.preview.url = "https://example.invalid/";
  p.preview.title = "Example";
  return p;
}

// A frame whose bytes do not go into the line: it tells their count and a hash, which is enough to
// compare a received frame with a sent one.
SessionEvent::VideoFrame frame_with_data() {
  auto data = std::make_shared<video::reassemble::Frame>();
  data->data = {1, 2, 3};
  data->ts = 9000;
  data->frame = 5;
  data->key = true;
  return SessionEvent::VideoFrame{.user_id = 2, .stream = proto::control::Stream::Camera, .data = std::move(data)};
}

// Fills some parts of the report. The line holds just those, with each camera's user id placed
// beside its counters, while an event without a report writes no members of its own.
SessionEvent::VideoReport report() {
  auto r = std::make_shared<video::VideoReport>();
  r->camera_sender = video::SenderStats{.frames = 30, .frames_dropped = 2};
  r->cameras = {{2, video::ReassemblyStats{.delivered = 28, .discarded = 1}}};
  r->undelivered = 4;
  return SessionEvent::VideoReport{std::move(r)};
}

TEST(EventLines, EachKindWritesItsNameAndItsFields) {
  // JSON has no NaN, so an unknown level must be written as null. That differs from the default
  // Stats, whose level is the number -100.0.
  SessionEvent::Stats silent;
  silent.mic_level_db = std::numeric_limits<float>::quiet_NaN();
  // The expected lines are written out in full, because member order and number format are part of
  // what readers depend on. Optional fields are tested both set and unset, and a VideoFrame both
  // with and without its data.
  const std::pair<SessionEvent, std::string> cases[] = {
      {SessionEvent::Control{server::Error{"no room"}},
       R"({"t_ms":12,"event":"Control","kind":"Error","text":"Error { message: \"no room\" }"})"},
      {SessionEvent::Speaking{3, true}, R"({"t_ms":12,"event":"Speaking","user_id":3,"speaking":true})"},
      {full_stats(),
       R"({"t_ms":12,"event":"Stats","input_rate":48000,"output_rate":44100,"ns":"strong:40","rx_dropped":3,)"
       R"("lost_events":1,"mic_level_db":-37.2,"audio_state":1,"echo_status":2})"},
      {SessionEvent::Stats{},
       R"({"t_ms":12,"event":"Stats","input_rate":null,"output_rate":null,"ns":null,"rx_dropped":0,)"
       R"("lost_events":0,"mic_level_db":-100.0,"audio_state":0,"echo_status":0})"},
      {silent, R"({"t_ms":12,"event":"Stats","input_rate":null,"output_rate":null,"ns":null,"rx_dropped":0,)"
               R"("lost_events":0,"mic_level_db":null,"audio_state":0,"echo_status":0})"},
      {SessionEvent::AudioState{2}, R"({"t_ms":12,"event":"AudioState","state":2})"},
      {SessionEvent::JoinRefused{std::nullopt, "full"},
       R"({"t_ms":12,"event":"JoinRefused","channel":null,"message":"full"})"},
      {SessionEvent::JoinRefused{7, "full"}, R"({"t_ms":12,"event":"JoinRefused","channel":7,"message":"full"})"},
      {chat(),
       R"({"t_ms":12,"event":"Chat","id":9,"from":2,"channel_id":10,"text":"a \"quoted\" word","ts_ms":1700000000123,)"
       R"("files":[],"mentions":[4],"mentions_all":false,"reply":{"id":7,"person":3,"name":"Ada","snippet":"hi"}})"},
      {history(),
       R"({"t_ms":12,"event":"History","channel_id":10,"messages":[{"id":1,"name":"","avatar":0,"text":"first",)"
       R"("ts_ms":0,"mine":false}],"more":true,"newer":false,"around":null,"before":5,"after":null})"},
      {link_preview(),
       R"({"t_ms":12,"event":"LinkPreview","channel_id":10,"message_id":9,"preview":{"url":"https://example.invalid/",)"
       R"("title":"Example","description":"","site_name":""}})"},
      {SessionEvent::ChatRejected{{"too fast", false, true, false, false}},
       R"({"t_ms":12,"event":"ChatRejected","message":"too fast","history":false,"edit":true,"react":false,"pin":false})"},
      {SessionEvent::VideoFrame{.user_id = 2, .stream = proto::control::Stream::Screen, .data = nullptr},
       R"({"t_ms":12,"event":"VideoFrame","user_id":2,"stream":"Screen"})"},
      {frame_with_data(),
       R"({"t_ms":12,"event":"VideoFrame","user_id":2,"stream":"Camera","frame":5,"ts":9000,"key":true,"bytes":3,)"
       R"("fnv":"d0aa6218672cf5ab"})"},
      {SessionEvent::ScreenKeyframe{}, R"({"t_ms":12,"event":"ScreenKeyframe"})"},
      {SessionEvent::CameraKeyframe{}, R"({"t_ms":12,"event":"CameraKeyframe"})"},
      {SessionEvent::VideoReport{}, R"({"t_ms":12,"event":"VideoReport"})"},
      {report(),
       R"({"t_ms":12,"event":"VideoReport","camera_sender":{"frames":30,"frames_dropped":2},"cameras":[{"user_id":2,)"
       R"("delivered":28,"discarded":1}],"undelivered":4})"},
      {SessionEvent::Ended{"kicked"}, R"({"t_ms":12,"event":"Ended","reason":"kicked"})"},
  };
  // Every case uses the time 12. The event's name is added to a failure to tell the cases apart.
  for (const auto& [event, line] : cases) EXPECT_EQ(event_line(12, event), line) << event.name();
}

TEST(EventLines, MembersAddedByTheCallerFollowTheEventsOwn) {
  // The callback runs while the object is still open, after the event's own members. It must write
  // whole pairs, a key and then its value, and leave closing the object to `event_line`.
  const auto line = event_line(5, SessionEvent::AudioState{1}, [](proto::json::Writer& w) {
    w.key("decoded");
    w.boolean(true);
  });
  EXPECT_EQ(line, R"({"t_ms":5,"event":"AudioState","state":1,"decoded":true})");
}

}  // namespace
}  // namespace dovrin::voiceprobe
