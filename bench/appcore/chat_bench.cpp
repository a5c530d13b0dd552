// The reducer's chat work on a large server: 200 users and 50 text windows of 500 lines each (with
// previews, reactions and replies), channel 100 shown and read. Each case is one `AppState::update`;
// every one has to stay well under 0.1 ms, since the core thread also builds the view every 33 ms.

#include <benchmark/benchmark.h>

#include <string>

#include "appcore/state/app_state.h"
#include "runtime/clock.h"

namespace {

using namespace dovrin;
using appcore::AppState;
using appcore::Event;
using appcore::SessionEvent;
namespace control = proto::control;

constexpr std::uint32_t kShown = 100;
constexpr std::uint32_t kChannels = 50;
constexpr std::uint64_t kLines = 500;

control::ChatEntry entry(std::uint64_t id) {
  control::ChatEntry e;
  e.id = id;
  e.name = "Participant " + std::to_string(id % 200);
  e.person = static_cast<std::uint32_t>(100 + id % 200);
  e.text = "Line " + std::to_string(id) + " with a link https://example.org/" + std::to_string(id) +
           " and some words to make it a realistic length";
  e.ts_ms = 1765972800000 + id * 1000;
  if (id % 3 == 0)
    e.previews = {control::Preview{"https://example.org/" + std::to_string(id), "Title", "Words", "site", {}}};
  if (id % 4 == 0) e.reactions = {{"\xF0\x9F\x91\x8D", {101, 102, 103}}, {"\xE2\x9D\xA4", {104}}};
  if (id % 5 == 0) e.reply = control::ReplyRef{id - 1, 101, "Participant 1", "an earlier line", false};
  return e;
}

appcore::Page page(std::uint64_t first, std::uint64_t last) {
  appcore::Page p;
  for (std::uint64_t id = first; id <= last; ++id) p.push_back(entry(id));
  return p;
}

struct Server {
  AppState state;
  rt::Instant now{};

  Server() {
    state.conn.value = appcore::Conn::Connected{};
    state.screen = appcore::Screen::Main;
    state.me = 1;
    state.me_person = 101;
    state.voice_channel = 10;
    state.channels.push_back(control::ChannelInfo{10, "lounge", false, control::ChannelKind::Voice, ""});
    for (std::uint32_t u = 1; u <= 200; ++u) {
      control::UserInfo user;
      user.id = u;
      user.name = "Participant " + std::to_string(u);
      user.person_id = 100 + u;
      if (u % 4 == 0) user.channel_id = 10;
      state.users.emplace(u, user);
    }
    for (std::uint32_t c = 0; c < kChannels; ++c) {
      const std::uint32_t id = kShown + c;
      state.channels.push_back(
          control::ChannelInfo{id, "text-" + std::to_string(c), false, control::ChannelKind::Text, ""});
      appcore::TextChat& chat = state.text_chats[id];
      chat.apply_newest(page(1, kLines), true, false, 101);
      chat.opened = true;
      chat.last_read = kLines;
    }
    state.text_channel = kShown;
    state.update(Event::Tick{}, now);
  }
};

Event live(std::uint64_t id) {
  SessionEvent::Chat c;
  c.id = id;
  c.from = 7;
  c.channel_id = kShown;
  c.text = "a new line https://example.org/new";
  c.ts_ms = 1765972800000 + id;
  return Event::Session{SessionEvent{std::move(c)}};
}

Event history(appcore::Page messages, std::optional<std::uint64_t> before, std::uint32_t channel = kShown,
              std::optional<std::uint64_t> around = std::nullopt) {
  SessionEvent::History h;
  h.channel_id = channel;
  h.messages = std::move(messages);
  h.more = true;
  h.newer = around.has_value();
  h.around = around;
  h.before = before;
  return Event::Session{SessionEvent{std::move(h)}};
}

void BM_LiveLineIntoFullShownWindow(benchmark::State& st) {
  Server s;
  std::uint64_t id = kLines;
  for (auto _ : st) {
    s.now += std::chrono::milliseconds(5);
    benchmark::DoNotOptimize(s.state.update(live(++id), s.now));
  }
}

void BM_OlderPageInto480Lines(benchmark::State& st) {
  Server s;
  appcore::TextChat window = s.state.text_chats[kShown];
  window.apply_newest(page(51, 550), true, false, 101);
  window.lines.erase(window.lines.begin(), window.lines.begin() + 20);  // 480 lines, 71..550
  for (auto _ : st) {
    st.PauseTiming();
    s.state.text_chats[kShown] = window;
    Event e = history(page(21, 70), 71);  // the 20 newest are added, the 30 oldest dropped
    st.ResumeTiming();
    benchmark::DoNotOptimize(s.state.update(std::move(e), s.now));
  }
}

// Ticks free a slice of what the window gave up, as in BM_TickFreeingTheLastSpentSlice.
void drain_spent(Server& s) {
  while (s.state.spent_lines.size() > 0) s.state.update(Event::Tick{}, s.now);
}

void BM_NewestPageOverFullWindow(benchmark::State& st) {
  Server s;
  for (auto _ : st) {
    st.PauseTiming();
    drain_spent(s);  // the ticks between two pages
    Event e = history(page(1, kLines), std::nullopt);
    st.ResumeTiming();
    benchmark::DoNotOptimize(s.state.update(std::move(e), s.now));
  }
}

// A jump to message 300 while the shown window holds the newest 500 (1001..1500): the page around it,
// of range(0) entries (51 is the test server's page, 500 a page as large as the window), replaces the
// whole window.
void BM_JumpPageOverFullWindow(benchmark::State& st) {
  Server s;
  s.state.update(history(page(1001, 1000 + kLines), std::nullopt), s.now);
  const appcore::TextChat full = s.state.text_chats[kShown];
  const auto n = static_cast<std::uint64_t>(st.range(0));
  const std::uint64_t half = n / 2;
  constexpr std::uint64_t kTarget = 300;
  for (auto _ : st) {
    st.PauseTiming();
    drain_spent(s);
    s.state.text_chats[kShown] = full;
    s.state.text_chats[kShown].around = kTarget;
    Event e = history(page(kTarget - half, kTarget - half + n - 1), std::nullopt, kShown, kTarget);
    st.ResumeTiming();
    benchmark::DoNotOptimize(s.state.update(std::move(e), s.now));
  }
}

// The voice channel's call chat holds 500 lines and a history page of range(0) entries (50 is the test
// server's page, 500 a full call chat) replaces it, as after a reconnection.
void BM_CallChatPageOverFullCallChat(benchmark::State& st) {
  Server s;
  s.state.call_chat_channel = s.state.voice_channel;
  s.state.update(history(page(1, kLines), std::nullopt, *s.state.voice_channel), s.now);
  const auto full = s.state.call_chat;
  const auto n = static_cast<std::uint64_t>(st.range(0));
  for (auto _ : st) {
    st.PauseTiming();
    drain_spent(s);
    s.state.call_chat = full;
    Event e = history(page(kLines - n + 1, kLines), std::nullopt, *s.state.voice_channel);
    st.ResumeTiming();
    benchmark::DoNotOptimize(s.state.update(std::move(e), s.now));
  }
}

void BM_Edit(benchmark::State& st) {
  Server s;
  std::uint64_t n = 0;
  for (auto _ : st) {
    st.PauseTiming();
    control::server::ChatEdited e;
    e.channel_id = kShown;
    e.message_id = 250;
    e.text = "edited " + std::to_string(++n) + " https://example.org/250";
    Event ev = Event::Session{SessionEvent{SessionEvent::Control{std::move(e)}}};
    st.ResumeTiming();
    benchmark::DoNotOptimize(s.state.update(std::move(ev), s.now));
  }
}

void BM_Delete(benchmark::State& st) {
  Server s;
  const appcore::TextChat full = s.state.text_chats[kShown];
  for (auto _ : st) {
    st.PauseTiming();
    s.state.text_chats[kShown] = full;
    Event ev = Event::Session{SessionEvent{SessionEvent::Control{control::server::ChatDeleted{kShown, 249}}}};
    st.ResumeTiming();
    benchmark::DoNotOptimize(s.state.update(std::move(ev), s.now));
  }
}

void BM_TickWithTwelveMarksPending(benchmark::State& st) {
  Server s;
  for (auto _ : st) {
    st.PauseTiming();
    s.now += std::chrono::seconds(10);  // a full bucket again
    for (std::uint32_t c = 1; c <= 12; ++c) {
      s.state.pending_marks[kShown + c] = {appcore::PendingMark{appcore::PendingMark::Kind::Read, kLines}, s.now};
    }
    st.ResumeTiming();
    benchmark::DoNotOptimize(s.state.update(Event::Tick{}, s.now));
  }
}

// The costliest tick after a newest page replaced a full window: it frees the last slice of the
// replaced lines' storage, the page's own array with it, and sends 12 channels' marks.
void BM_TickFreeingTheLastSpentSlice(benchmark::State& st) {
  Server s;
  for (auto _ : st) {
    st.PauseTiming();
    s.state.update(history(page(1, kLines), std::nullopt), s.now);
    while (s.state.spent_lines.size() > appcore::SpentLines::kSlice) s.state.update(Event::Tick{}, s.now);
    s.now += std::chrono::seconds(10);
    for (std::uint32_t c = 1; c <= 12; ++c) {
      s.state.pending_marks[kShown + c] = {appcore::PendingMark{appcore::PendingMark::Kind::Read, kLines}, s.now};
    }
    st.ResumeTiming();
    benchmark::DoNotOptimize(s.state.update(Event::Tick{}, s.now));
  }
}

BENCHMARK(BM_LiveLineIntoFullShownWindow);
BENCHMARK(BM_OlderPageInto480Lines);
BENCHMARK(BM_NewestPageOverFullWindow);
BENCHMARK(BM_JumpPageOverFullWindow)->Arg(51)->Arg(kLines);
BENCHMARK(BM_CallChatPageOverFullCallChat)->Arg(50)->Arg(kLines);
BENCHMARK(BM_Edit);
BENCHMARK(BM_Delete);
BENCHMARK(BM_TickWithTwelveMarksPending);
BENCHMARK(BM_TickFreeingTheLastSpentSlice);

}  // namespace

BENCHMARK_MAIN();
