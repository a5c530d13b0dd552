#include "bench/support/page_shell.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dovrin::bench {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

int under_display(int argc, char** argv) {
  if (std::getenv("DOVRIN_BENCH_DISPLAY")) return 0;
  setenv("DOVRIN_BENCH_DISPLAY", "1", 1);
  std::vector<const char*> command{"xvfb-run", "-a", "-s", "-screen 0 1600x1200x24", "dbus-run-session", "--"};
  for (int i = 0; i < argc; ++i) command.push_back(argv[i]);
  command.push_back(nullptr);
  execvp(command[0], const_cast<char* const*>(command.data()));
  std::perror("xvfb-run");
  return 1;
}

desktop::shell::ShellOptions page_options(const std::string& id, const std::string& dir, const std::string& page,
                                          const std::vector<std::string>& files) {
  desktop::shell::ShellOptions options;
  options.application_id = id;
  options.single_instance = false;
  for (const std::string& name : files) {
    const bool html = name.ends_with(".html");
    options.extra_pages["/" + name] = {
        html ? "text/html; charset=utf-8" : "text/javascript", read_file(dir + "/" + name), {}};
  }
  options.windows = {desktop::shell::WindowSpec{.label = "main", .page = page}};
  return options;
}

}  // namespace dovrin::bench
