// How long a fresh window takes to show its first painted frame, in the real window shell under Xvfb
// (it starts Xvfb and a session bus for itself when it has no display): the application's page drawing
// a busy server view (the View is published before the page loads, as a core that is already connected
// would) against WebKitGTK painting a page of one line, each in a process of its own, alternately.
//
// A round's time runs from starting the process to the page reporting the frame after the one that
// first holds the element looked for (two animation frames after it appears). The goal is the server
// view in at most twice the time of the empty page in the same run. Also prints the page's scripts:
// the entry script and the chunks it preloads, raw and as stored (brotli).
//
//   bench_first_paint [ROUNDS]          (default 10)
//   bench_first_paint --trace           one server view, and where its time went: the page's load, the
//                                       longest stretch its main thread was busy, when its root was
//                                       filled and with how many elements, the frame, and the areas of
//                                       more than 400 elements
//   bench_first_paint --hold empty|connect
//                                       one window that stays open once painted, for reading the memory
//                                       of a bare window and its WebKit processes (call_cost.sh's floor
//                                       states): the empty page, or the application's page on its connect
//                                       screen with no server behind it; the same drawing mode as the
//                                       program; on the display given, else under Xvfb of its own

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "bench/support/busy_server.h"
#include "bench/support/page_shell.h"
#include "desktop/assets/assets.h"
#include "desktop/doorbell/doorbell.h"
#include "desktop/shell/arguments.h"
#include "desktop/shell/drawing_mode.h"
#include "desktop/shell/shell.h"
#include "desktop/view/builder.h"

extern char** environ;

using namespace dovrin;
using namespace dovrin::desktop;

namespace {

constexpr std::string_view kEmptyPage = "<!doctype html><html><body><p id=\"line\">Dovrin</p></body></html>";

// Reports to the shell two animation frames after `selector` first matches.
std::string report_script(std::string_view selector) {
  return "(() => {"
         "  const want = '" +
         std::string(selector) +
         "';"
         "  let seen = false;"
         "  const look = () => {"
         "    if (seen || !document.querySelector(want)) return;"
         "    seen = true;"
         "    requestAnimationFrame(() => requestAnimationFrame(() =>"
         "      window.__DOVRIN_SHELL__.invoke('bench_painted', { ms: performance.now() })));"
         "  };"
         "  new MutationObserver(look).observe(document, { subtree: true, childList: true });"
         "  document.addEventListener('DOMContentLoaded', look);"
         "})();";
}

// Watches the page's main thread from the start (a timer every 20 ms: a longer gap between two of
// its runs is the thread busy with something else) and, two animation frames after `selector` first
// matches, hands the shell the trace as text (the `bench_trace` command).
std::string trace_script(std::string_view selector) {
  return "const want = '" + std::string(selector) + "';" + R"js(
(() => {
  const at = (ms) => `${ms.toFixed(0).padStart(7)} ms`;
  const lines = [];
  const mark = (what) => lines.push(`${at(performance.now())}  ${what}`);
  let last = performance.now();
  let busy = { from: 0, to: 0 };
  const beat = setInterval(() => {
    const now = performance.now();
    if (now - last > busy.to - busy.from) busy = { from: last, to: now };
    last = now;
  }, 20);
  // The page's own work, seen from outside it: when the first and the last element were created (React
  // creates its elements while it renders, before the commit puts them in the document), how often
  // and how long the page asked for a box (the first ask after a change lays the page out), and when
  // the scripts arrived.
  const made = { count: 0, first: 0, last: 0 };
  const create = Document.prototype.createElement;
  Document.prototype.createElement = function (...a) {
    const now = performance.now();
    if (made.count++ === 0) made.first = now;
    made.last = now;
    return create.apply(this, a);
  };
  const boxes = { count: 0, ms: 0, longest: 0, longestAt: 0, long: [] };
  const rect = Element.prototype.getBoundingClientRect;
  Element.prototype.getBoundingClientRect = function () {
    const from = performance.now();
    const r = rect.call(this);
    const took = performance.now() - from;
    boxes.count++;
    boxes.ms += took;
    if (took >= 2) boxes.long.push([from, took]);
    if (took > boxes.longest) {
      boxes.longest = took;
      boxes.longestAt = from;
    }
    return r;
  };
  let filled = false;
  let seen = false;
  const elements = (el) => el.getElementsByTagName("*").length;
  const areas = [];
  const walk = (el, depth) => {
    for (const c of el.children) {
      const n = elements(c);
      if (n <= 400 || depth > 7) continue;
      const name = c.getAttribute("aria-label") || c.getAttribute("data-testid") || "";
      areas.push(`${String(n).padStart(7)} elements  ${"  ".repeat(depth)}<${c.tagName.toLowerCase()}> ${name}`);
      walk(c, depth + 1);
    }
  };
  const look = () => {
    const root = document.getElementById("root");
    if (!filled && root && root.firstElementChild) {
      filled = true;
      mark(`the page's root filled: ${elements(document)} elements`);
      requestAnimationFrame(() => mark("the first animation frame after the root was filled"));
    }
    if (seen || !document.querySelector(want)) return;
    seen = true;
    requestAnimationFrame(() => requestAnimationFrame(() => {
      mark("the frame after the first one holding the server view");
      clearInterval(beat);
      lines.push(`the main thread's longest busy stretch: ${at(busy.from)} to ${at(busy.to)}`);
      lines.push(`${at(made.first)}  the first element created (${made.count} in all, the last at ${made.last.toFixed(0)} ms)`);
      lines.push(`${at(boxes.longestAt)}  the longest box query: ${boxes.longest.toFixed(1)} ms (${boxes.count} queries, ${boxes.ms.toFixed(0)} ms in all)`);
      for (const [from, took] of boxes.long) lines.push(`${at(from)}  a box query of ${took.toFixed(1)} ms`);
      const scripts = performance.getEntriesByType("resource").filter((e) => e.name.endsWith(".js"));
      if (scripts.length > 0)
        lines.push(`${at(Math.max(...scripts.map((e) => e.responseEnd)))}  the last of ${scripts.length} scripts arrived`);
      // The page's own marks (performance.mark), where it set any.
      for (const m of performance.getEntriesByType("mark")) lines.push(`${at(m.startTime)}  mark: ${m.name}`);
      walk(document.getElementById("root"), 0);
      const text = [...lines.sort(), "areas of more than 400 elements:", ...areas].join("\n");
      window.__DOVRIN_SHELL__.invoke("bench_trace", { text });
    }));
  };
  new MutationObserver(look).observe(document, { subtree: true, childList: true });
  document.addEventListener("DOMContentLoaded", () => { mark("DOMContentLoaded"); look(); });
  window.addEventListener("load", () => mark("load"));
})();
)js";
}

// One window of `kind` ("empty", "app" or "trace"); prints "PAINTED <page ms>" and ends once painted,
// or, for "trace", prints the trace and ends. With `hold` it stays open after "PAINTED", and "connect"
// is the application's page on its connect screen (the View of a program with no saved server).
int child(const std::string& kind, bool hold = false) {
  shell::ShellOptions options;
  options.application_id = "org.dovrin.firstpaint." + kind;
  options.single_instance = false;
  if (kind == "empty") {
    options.extra_pages["/empty.html"] = {"text/html; charset=utf-8", std::string(kEmptyPage), {}};
    options.windows = {shell::WindowSpec{.label = "main", .page = "empty.html"}};
    options.page_start_scripts.push_back(report_script("#line"));
  } else if (kind == "connect") {
    options.windows = {shell::WindowSpec{.label = "main", .page = "index.html"}};
    options.page_start_scripts.push_back(report_script("[data-screen=connect]"));
  } else {
    constexpr std::string_view kServerView = "[data-screen=main] [data-testid=server-name]";
    options.windows = {shell::WindowSpec{.label = "main", .page = "index.html"}};
    options.page_start_scripts.push_back(kind == "trace" ? trace_script(kServerView) : report_script(kServerView));
  }
  shell::Shell shell(std::move(options));
  doorbell::Doorbell bell;
  if (kind == "connect") {
    std::string json;
    view::view_of(appcore::AppState{}, view::TestView{}, rt::Instant{}).serialize(json);
    bell.state.store(std::move(json));
  } else if (kind != "empty") {
    appcore::AppState state = bench::busy_state();
    bench::add_chat(state);
    state.screen = appcore::Screen::Main;
    std::string json;
    view::view_of(state, view::TestView{}, rt::Instant{} + std::chrono::hours(1)).serialize(json);
    bell.state.store(std::move(json));
  }
  shell.set_command_handler([&](shell::Call call, shell::Responder reply) {
    auto args = shell::Arguments::of(call);
    if (call.command == "bench_trace") {
      std::printf("%s\n", args ? args->get<std::string>("text").value_or("").c_str() : "");
      std::fflush(stdout);
      shell.quit(0);
      return reply.json("null");
    }
    if (call.command == "bench_painted") {
      std::printf("PAINTED %.1f\n", args ? args->get<double>("ms").value_or(-1) : -1.0);
      std::fflush(stdout);
      if (!hold) shell.quit(0);
      return reply.json("null");
    }
    if (call.command == "latest" && args) {
      return reply.json(doorbell::latest(args->get<std::string>("kind").value_or(""),
                                         args->get<std::uint64_t>("seen").value_or(0), bell));
    }
    reply.json("null");
  });
  return shell.run(nullptr, nullptr);
}

struct Round {
  double total_ms = -1;  // from the start of the process to the report
  double page_ms = -1;   // the page's own clock at the report
};

// Starts this program as a child of `kind` and waits for its report and its end.
Round run_round(const char* self, const std::string& kind) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string k = kind;
  char* argv[] = {const_cast<char*>(self), const_cast<char*>("--child"), const_cast<char*>(k.c_str()), nullptr};
  pid_t pid = -1;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  Round round;
  if (spawned == 0) {
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(n));
      if (const auto at = text.find("PAINTED "); at != std::string::npos && text.find('\n', at) != std::string::npos) {
        round.total_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        round.page_ms = std::atof(text.c_str() + at + 8);
        break;
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  ::close(out[0]);
  return round;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void print_scripts() {
  const auto* index = assets::find("/index.html");
  auto html = index ? assets::decompress(*index) : std::unexpected(std::string("no page"));
  if (!html) {
    std::printf("page scripts: %s\n", html.error().c_str());
    return;
  }
  const std::string text(html->begin(), html->end());
  const std::regex script(R"re((?:src|href)="(/assets/[^"]+\.js)")re");
  std::size_t files = 0, raw = 0, stored = 0, entry_raw = 0, entry_stored = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), script), end; it != end; ++it) {
    const auto* asset = assets::find((*it)[1].str());
    if (!asset) continue;
    ++files;
    raw += asset->size;
    stored += asset->brotli.size();
    if (files == 1) {
      entry_raw = asset->size;
      entry_stored = asset->brotli.size();
    }
  }
  std::printf("entry script                  %8zu bytes, %7zu brotli\n", entry_raw, entry_stored);
  std::printf("entry with its preloads (%3zu) %8zu bytes, %7zu brotli\n", files, raw, stored);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--child") return child(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "--hold" && std::getenv("DISPLAY")) {
    const std::string kind = argv[2];
    if (kind != "empty" && kind != "connect") return 2;
    shell::set_web_process_environment(shell::machine_drawing_mode());
    return child(kind, /*hold=*/true);
  }
  if (const auto status = bench::rerun_under_display(argc, argv)) return *status;
  if (argc == 2 && std::string_view(argv[1]) == "--trace") {
    std::printf("trace of the server view's first frame, on the page's clock:\n");
    std::fflush(stdout);
    return child("trace");
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';

  print_scripts();
  // A first window of each, not counted: the system's caches warm up.
  run_round(self, "empty");
  run_round(self, "app");
  std::vector<double> empty, app, empty_page, app_page;
  for (int i = 0; i < rounds; ++i) {
    const Round e = run_round(self, "empty");
    const Round a = run_round(self, "app");
    if (e.total_ms < 0 || a.total_ms < 0) {
      std::printf("round %d: a window did not report its first frame\n", i);
      return 1;
    }
    empty.push_back(e.total_ms);
    empty_page.push_back(e.page_ms);
    app.push_back(a.total_ms);
    app_page.push_back(a.page_ms);
  }
  const double e = median(empty), a = median(app);
  std::printf("empty page, first frame         median %8.1f ms from start (%.1f ms on the page's clock), %d rounds\n",
              e, median(empty_page), rounds);
  std::printf("server view, first frame        median %8.1f ms from start (%.1f ms on the page's clock), %d rounds\n",
              a, median(app_page), rounds);
  std::printf("server view / empty page        %.2f (goal <= 2)\n", a / e);
  return 0;
}
