// Connecting, stopping and the session's end through the backend, against the test server.

#include <gtest/gtest.h>

#include <mutex>

#include "runtime/log.h"
#include "tests/appcore/backend/fixture.h"

namespace dovrin::appcore::testing {
namespace {

// Both connects go out in one batch, so the second attempt supersedes the first before either
// result can arrive. The superseded session may exist on the server for a while, but it must
// neither raise a second Connected nor stay there as a second user.
TEST_F(BackendFixture, TwoConnectsGiveOneConnectedAndTheFirstSessionIsShutDown) {
  auto& b = make();
  b.run({connect_command(1), connect_command(1)}, state_);
  auto events = poll_until([](const auto& e) { return has<Event::Connected>(e); });
  // Wait until the first attempt's session has come and gone on the server.
  const auto until = std::chrono::steady_clock::now() + 10s;
  // Polling goes on while the server settles down to one user, and events found here join the
  // earlier ones. A late second Connected would therefore be counted below and not lost.
  while (server_->users().size() != 1 && std::chrono::steady_clock::now() < until) {
    auto more = b.poll();
    for (auto& e : more.events) events.push_back(std::move(e));
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(all<Event::Connected>(events).size(), 1u);
  EXPECT_EQ(server_->users().size(), 1u);
  const auto connected = all<Event::Connected>(events).front();
  EXPECT_EQ(connected.joined.server_name, "Test Server");
  EXPECT_EQ(connected.joined.channel, std::optional<std::uint32_t>(1));
  EXPECT_TRUE(b.has_session());
}

// Checks that a session still held when a new connect succeeds is ended on a thread named
// "session-stop". The spawn hook notes each thread name and then starts the real thread, so the
// backend works as usual.
TEST_F(BackendFixture, ANewConnectionReplacesAHeldSessionOnAThreadOfItsOwn) {
  struct Started {
    std::mutex mutex;
    std::vector<std::string> names;
  };
  // Shared ownership lets the hook, which the backend keeps, and the test use the same list
  // whichever of them goes first.
  auto started = std::make_shared<Started>();
  auto s = setup();
  s.spawn = [started](std::string_view name, std::move_only_function<void()> body) {
    {
      // The lock covers only the append and is released before the thread starts, so the new
      // thread never begins with the mutex held by its starter.
      std::lock_guard lock(started->mutex);
      started->names.emplace_back(name);
    }
    return rt::try_spawn_named(name, std::move(body));
  };
  auto& b = make(std::move(s));
  b.run({connect_command(1)}, state_);
  poll_until([](const auto& e) { return has<Event::Connected>(e); });
  b.run({connect_command(1)}, state_);  // no StopSession before it
  poll_until([](const auto& e) { return has<Event::Connected>(e); });
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (server_->users().size() != 1 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server_->users().size(), 1u);
  EXPECT_TRUE(b.has_session());
  // The backend is still alive and may call the hook from another thread, so the list is read
  // under its lock too.
  std::lock_guard lock(started->mutex);
  EXPECT_NE(std::ranges::find(started->names, "session-stop"), started->names.end());
}

// The hook notes which thread asks for each start. The test calls run and poll on its own thread,
// so its id beside a job's name would mean that one of them started the thread directly.
TEST_F(BackendFixture, RunAndPollNeverStartAThreadThemselves) {
  struct Asked {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::thread::id>> starts;
  };
  auto asked = std::make_shared<Asked>();
  auto s = setup();
  s.spawn = [asked](std::string_view name, std::move_only_function<void()> body) {
    {
      std::lock_guard lock(asked->mutex);
      // The id is taken inside the hook, before the spawn, and so names the thread that asks and
      // not the one being started.
      asked->starts.emplace_back(name, std::this_thread::get_id());
    }
    return rt::try_spawn_named(name, std::move(body));
  };
  auto& b = make(std::move(s));
  b.run({connect_command(1), Command::ListDevices{}}, state_);
  poll_until([](const auto& e) { return has<Event::Connected>(e); });
  // Stop and connect share a batch: the held session must be ended while the next attempt is
  // already under way.
  b.run({Command::StopSession{}, connect_command(1)}, state_);
  poll_until([](const auto& e) { return has<Event::Connected>(e); });
  b.run({Command::StopSession{}}, state_);
  // Jobs are started from another thread, so their names may come in after run returns. Waiting
  // until no job runs gives the list time to fill before it is compared.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (backend::jobs_running() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);

  std::lock_guard lock(asked->mutex);
  std::vector<std::string> jobs;
  for (const auto& [name, thread] : asked->starts) {
    if (name == "job-start") continue;  // the launcher's own thread, made with the backend
    jobs.push_back(name);
    EXPECT_NE(thread, std::this_thread::get_id()) << name;
  }
  // The order in which jobs start isn't part of the check, so the names are sorted. The three
  // batches give two connects, one device listing, and one session stop for each of the two
  // sessions.
  std::ranges::sort(jobs);
  EXPECT_EQ(jobs, (std::vector<std::string>{"connect", "connect", "list-devices", "session-stop", "session-stop"}));
}

// StopSession follows the connect in the same batch, so the result comes back to a backend that no
// longer wants it. The event must be swallowed, and the session it carries must still be ended on
// the server.
TEST_F(BackendFixture, AConnectResultAfterStopSessionIsDroppedAndItsSessionEnds) {
  auto& b = make();
  b.run({connect_command(1), Command::StopSession{}}, state_);
  std::this_thread::sleep_for(300ms);  // let the connect job finish and its result arrive
  const auto until = std::chrono::steady_clock::now() + 10s;
  std::vector<Event> events;
  while (std::chrono::steady_clock::now() < until) {
    for (auto& e : b.poll().events) events.push_back(std::move(e));
    // An empty user list alone would also hold before the connect reached the server. Asking for
    // one control connection as well shows that the attempt got there and that its user has since
    // gone.
    if (server_->users().empty() && server_->stats().control_connections == 1) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(has<Event::Connected>(events));
  EXPECT_FALSE(b.has_session());
  EXPECT_TRUE(server_->users().empty());
}

// The end of a session that broke by itself is a state and not a one-time event: each poll repeats
// it until StopSession clears the session, so a caller that misses one report sees the next.
TEST_F(BackendFixture, VoiceSessionStoppedOnEveryPollUntilStopSession) {
  auto& b = connected();
  const auto me = server_->users().front().id;
  // Closing the control connection from the server's side ends the session without any command
  // from the client.
  ASSERT_TRUE(server_->close_control(me));
  poll_until([](const auto& events) {
    for (const auto& e : events) {
      // The lambda's parameter is generic, which makes the type of e dependent; without the
      // template keyword the call to get_if<...> would not parse.
      if (const auto* s = e.template get_if<Event::Session>()) {
        if (const auto* ended = std::get_if<session::SessionEvent::Ended>(&s->event.value)) {
          if (ended->reason == "voice session stopped") return true;
        }
      }
    }
    return false;
  });
  // Counts within a single poll, so the checks below can tell one report per poll from none and
  // from several.
  auto stopped_in = [](const Backend::Polled& p) {
    return std::ranges::count_if(p.events, [](const Event& e) {
      const auto* s = e.get_if<Event::Session>();
      const auto* ended = s ? std::get_if<session::SessionEvent::Ended>(&s->event.value) : nullptr;
      return ended && ended->reason == "voice session stopped";
    });
  };
  EXPECT_EQ(stopped_in(b.poll()), 1);
  // The second poll has to report the end again; a backend that handed it out once and forgot it
  // would give 0 here.
  EXPECT_EQ(stopped_in(b.poll()), 1);
  b.run({Command::StopSession{}}, state_);
  EXPECT_EQ(stopped_in(b.poll()), 0);
  EXPECT_FALSE(b.has_session());
}

// A refusal by a server that was reached gives ConnectFailedFatal, while an address that can't be
// resolved gives plain ConnectFailed. The second attempt runs on the same backend, so a fatal
// failure doesn't keep later connects from being tried.
TEST_F(BackendFixture, ConnectFailuresAreFatalOnlyWhenTheServerRefuses) {
  server_.reset();
  testserver::ServerConfig config;
  config.seed.tokens = {"secret"};
  server_ = std::move(*testserver::TestServer::start(config));
  auto& b = make();
  log::CaptureSink logs;
  b.run({connect_command(1)}, state_);  // token "t" is unknown to the server
  // Waiting for either kind means that a wrongly classed failure fails the count below at once and
  // doesn't run into the time limit.
  auto events =
      poll_until([](const auto& e) { return has<Event::ConnectFailedFatal>(e) || has<Event::ConnectFailed>(e); });
  ASSERT_EQ(all<Event::ConnectFailedFatal>(events).size(), 1u);

  Command unresolvable = connect_command(1);
  // The .invalid top-level domain is reserved and never resolves, so this attempt fails without
  // depending on any real host.
  std::get<Command::Connect>(unresolvable.value).params.server = "no-such-host.invalid:4000";
  b.run({unresolvable}, state_);
  events = poll_until([](const auto& e) { return has<Event::ConnectFailed>(e); });
  const auto failed = all<Event::ConnectFailed>(events).front();
  // Only the start of the text is compared, as what follows the address isn't fixed by this test.
  EXPECT_TRUE(failed.message.starts_with("server address \"no-such-host.invalid:4000\": ")) << failed.message;
  // The log line has to carry the same text as the event, exactly once, with the address as a
  // separate field.
  const auto warned = logs.with_message("connect failed: " + failed.message);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].field("server"), "no-such-host.invalid:4000");
}

// The first command needs a session and is dropped with a log line. The upload behind it must
// still be handled, and it answers with an event because its caller waits for the outcome under a
// key.
TEST_F(BackendFixture, SessionCommandsWithoutASessionAreDroppedAndTheBatchGoesOn) {
  auto& b = make();
  log::CaptureSink logs;
  b.run({Command::Session{session::SessionCmd::SetMuted{true}},
         Command::Upload{"a.txt", "text/plain", bytes_of(10), 4, 3}},
        state_);
  // Exactly one record: the upload reports its failure through UploadDone and must not log the
  // same line again.
  EXPECT_EQ(logs.with_message("no session, command dropped").size(), 1u);
  auto events = poll_until([](const auto& e) { return has<Event::UploadDone>(e); });
  const auto done = all<Event::UploadDone>(events).front();
  EXPECT_EQ(done.key, 4u);
  EXPECT_EQ(done.outcome, std::unexpected(std::string("not connected")));
}

// The hook ignores its arguments and refuses every start with the error a system out of threads
// gives. The connect must turn that into its own ConnectFailed and not stay pending for ever.
TEST_F(BackendFixture, JobsWithoutAThreadReportTheirOwnFailures) {
  auto s = setup();
  s.spawn = [](std::string_view, std::move_only_function<void()>) -> std::expected<rt::NamedThread, std::error_code> {
    return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  auto& b = make(std::move(s));
  b.run({connect_command(1)}, state_);
  // A single poll without waiting is enough, because no thread exists that could deliver the
  // failure later.
  auto events = b.poll().events;
  ASSERT_EQ(all<Event::ConnectFailed>(events).size(), 1u);
  EXPECT_TRUE(all<Event::ConnectFailed>(events)[0].message.starts_with("spawn connect thread: "));
}

TEST_F(BackendFixture, SaveSettingsWritesTheFileOnlyWithAConfigDirectory) {
  auto& b = make();
  std::filesystem::create_directories(root_ / "config");
  state_.settings.name = "zoe";
  b.run({Command::SaveSettings{}}, state_);
  // Checked right after run, with no poll between, so the file must be written before run returns.
  EXPECT_TRUE(std::filesystem::exists(root_ / "config" / "settings.json"));

  // Built directly with no configuration directory, unlike the backend from make(). Saving then
  // does nothing, and does it silently.
  Backend without(session::WakeFn{}, std::nullopt, setup());
  // The sink is set up after the backend, so nothing logged during construction can upset the
  // check for an empty log.
  log::CaptureSink logs;
  without.run({Command::SaveSettings{}}, state_);
  EXPECT_TRUE(logs.records().empty());
}

TEST_F(BackendFixture, ListDevicesAnswersTheLayersNames) {
  auto& b = make();
  b.run({Command::ListDevices{}}, state_);
  auto events = poll_until([](const auto& e) { return has<Event::DevicesListed>(e); });
  const auto listed = all<Event::DevicesListed>(events).front();
  EXPECT_EQ(listed.inputs, std::vector<std::string>{"Mic"});
  EXPECT_EQ(listed.outputs, std::vector<std::string>{"Spk"});
}

// A numeric address and a host name both resolve when they carry a port. Without one the error
// starts with the quoted address, the same form that a failed connect shows.
TEST(Resolve, LiteralsPassAndFailuresQuoteTheAddress) {
  auto literal = backend::resolve("127.0.0.1:4000");
  ASSERT_TRUE(literal);
  EXPECT_EQ(literal->port(), 4000);
  EXPECT_TRUE(backend::resolve("localhost:4000"));
  auto no_port = backend::resolve("example");
  ASSERT_FALSE(no_port);
  EXPECT_TRUE(no_port.error().starts_with("server address \"example\": ")) << no_port.error();
}

// A protocol error about an unknown variant means the server couldn't read the request. Other
// protocol errors keep their own text behind a general prefix, and a refusal passes through word
// for word.
TEST(PhotoError, OnlyAnUnreadableAnswerMeansTooOld) {
  using net::transfer::TransferError;
  EXPECT_EQ(backend::photo_error(TransferError::protocol("invalid control message: unknown variant `Error`")),
            "This server is too old for photos");
  EXPECT_EQ(backend::photo_error(TransferError::protocol("connection closed")),
            "unexpected answer from the server: connection closed");
  EXPECT_EQ(backend::photo_error(TransferError::refused("photo too large (max 128 KB)")),
            "photo too large (max 128 KB)");
}

TEST(Steps, ProgressIsReportedPerStep) {
  backend::ByteSteps bytes;
  std::vector<std::uint64_t> reported;
  // Totals grow by 65,536, so every fourth one is a multiple of 262,144 and is reported: 262,144,
  // 524,288 and 786,432. The loop ends at 983,040.
  for (std::uint64_t total = 65'536; total <= 1'000'000; total += 65'536) {
    if (bytes.due(total)) reported.push_back(total);
  }
  // The final total isn't reported just for being the last: 1,000,000 is still short of the next
  // step at 1,048,576.
  if (bytes.due(1'000'000)) reported.push_back(1'000'000);
  EXPECT_EQ(reported, (std::vector<std::uint64_t>{262'144, 524'288, 786'432}));

  backend::FractionSteps fractions;
  std::vector<float> shown;
  // Steps are 0.02 wide. 0.019 falls short of the first, 0.035 is only 0.015 past the reported
  // 0.02, and 0.041 is far enough on to be reported.
  for (float f : {0.01f, 0.019f, 0.02f, 0.035f, 0.041f}) {
    if (fractions.due(f)) shown.push_back(f);
  }
  EXPECT_EQ(shown, (std::vector<float>{0.02f, 0.041f}));
}

}  // namespace
}  // namespace dovrin::appcore::testing
