// dovrin-shelltest --files SERVER SESSION URLFILE
//
// Registers the two image schemes as the application does, over the chat-file and avatar caches of
// this user's XDG cache folder, with the transfer target SERVER ("127.0.0.1:4000"; "-" for none) and
// media session SESSION. The page (page/files-test.*, under the application's own content policy)
// loads each address of URLFILE (one a line) as an <img>, one after another. Printed, one line each:
//   SERVED <scheme> <raw path> <status> <header>=<value>;...   when a handler answers
//   SEEN IMG <address> ok <width>x<height> | SEEN IMG <address> error   as the page saw it
//   DONE                                                         after the last address; then it ends

#include "tools/shelltest/files_mode.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "appcore/avatar/cache.h"
#include "desktop/assets/assets.h"
#include "desktop/files/open_file.h"
#include "desktop/files/schemes.h"
#include "desktop/shell/arguments.h"
#include "desktop/shell/shell.h"
#include "proto/json.h"

namespace dovrin::shelltest {
namespace {

using namespace dovrin::desktop;

void print(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The handler, printing each answer as it is handed back.
shell::SchemeHandler reporting(std::string scheme, shell::SchemeHandler inner) {
  return [scheme = std::move(scheme), inner = std::move(inner)](std::string path, shell::SchemeReply reply) {
    inner(path, [scheme, path, reply = std::move(reply)](shell::SchemeAnswer answer) mutable {
      std::string headers;
      for (const auto& [name, value] : answer.headers) headers += name + "=" + value + ";";
      print("SERVED " + scheme + " " + path + " " + std::to_string(answer.status) + " " + headers);
      reply(std::move(answer));
    });
  };
}

}  // namespace

int run_files(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: dovrin-shelltest --files SERVER|- SESSION URLFILE\n", stderr);
    return 2;
  }
  files::Target target;
  if (std::string_view(argv[0]) != "-")
    target.set(files::TargetValue{argv[0], static_cast<std::uint32_t>(std::stoul(argv[1]))});

  std::string urls = "export default [";
  {
    std::istringstream lines(read_file(argv[2]));
    bool first = true;
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) continue;
      if (!first) urls += ",";
      proto::json::write_string(urls, line);
      first = false;
    }
  }
  urls += "];\n";

  shell::ShellOptions options;
  options.application_id = "org.dovrin.shelltest.files";
  options.single_instance = false;
  const std::string dir = DOVRIN_SHELLTEST_PAGE_DIR;
  options.extra_pages["/index.html"] = {"text/html; charset=utf-8",
                                        read_file(dir + "/files-test.html"),
                                        {{"Content-Security-Policy", assets::page_policy()}}};
  options.extra_pages["/files-test.js"] = {"text/javascript", read_file(dir + "/files-test.js"), {}};
  options.extra_pages["/urls.js"] = {"text/javascript", urls, {}};
  options.windows = {shell::WindowSpec{.label = "main", .page = "index.html", .title = "Files test"}};
  std::map<std::string, shell::SchemeHandler, std::less<>> schemes;
  files::add_schemes(schemes, target, std::make_shared<files::Cache>(files::cache_dir(), appcore::avatar::cache_dir()));
  for (auto& [name, handler] : schemes) options.schemes[name] = reporting(name, std::move(handler));

  shell::Shell shell(std::move(options));
  shell.set_command_handler([&shell](shell::Call call, shell::Responder reply) {
    if (call.command == "test_seen") {
      auto args = shell::Arguments::of(call);
      auto text = args ? args->get<std::string>("text") : std::unexpected(std::string("no arguments"));
      if (!text) return reply.fail(text.error());
      print("SEEN " + *text);
      return reply.json("null");
    }
    if (call.command == "test_done") {
      print("DONE");
      reply.json("null");
      return shell.quit(0);
    }
    reply.fail(shell::unknown_command(call.command));
  });
  return shell.run([] { print("READY"); }, nullptr);
}

}  // namespace dovrin::shelltest
