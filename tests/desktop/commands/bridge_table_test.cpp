// The command table of frontend/BRIDGE.md against the commands the shell answers: the same names, each
// reading the table's arguments and no others, a raw body where the table has one, its headers read.
// The page's side holds its transport to the same table (frontend/src/bridge/bridge-table.test.ts).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "desktop/commands/commands.h"
#include "desktop/view/action_reader.h"
#include "runtime/overloaded.h"
#include "runtime/try.h"

namespace dovrin::desktop::commands {
namespace {

// A row of the table: how the arguments travel and their names (JSON members, or the raw body's headers).
struct Row {
  enum class Form { None, Json, Raw } form = Form::None;
  std::vector<std::string> names;
};

std::vector<std::string> ticked(const std::string& cell) {
  std::vector<std::string> out;
  static const std::regex name("`([^`]+)`");
  for (auto m = std::sregex_iterator(cell.begin(), cell.end(), name); m != std::sregex_iterator(); ++m)
    out.push_back((*m)[1]);
  return out;
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  return first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The rows of the table under "Commands the page calls", by command.
std::map<std::string, Row> command_table() {
  std::ifstream in(DOVRIN_BRIDGE_CONTRACT);
  EXPECT_TRUE(in) << DOVRIN_BRIDGE_CONTRACT;
  std::map<std::string, Row> rows;
  std::string line;
  while (std::getline(in, line) && !line.starts_with("## 3. Commands the page calls")) {
  }
  while (std::getline(in, line) && !line.starts_with("| command |")) {
  }
  std::getline(in, line);  // the header's rule
  while (std::getline(in, line) && line.starts_with("|")) {
    std::vector<std::string> cells;
    std::stringstream cut(line.substr(1));
    for (std::string cell; std::getline(cut, cell, '|');) cells.push_back(trimmed(cell));
    if (cells.size() < 2) continue;
    Row row;
    row.form = cells[1] == "none"                 ? Row::Form::None
               : cells[1].starts_with("raw body") ? Row::Form::Raw
                                                  : Row::Form::Json;
    if (row.form != Row::Form::None) row.names = ticked(cells[1]);
    for (const std::string& command : ticked(cells[0])) rows[command] = row;
  }
  EXPECT_FALSE(rows.empty()) << "no command table in " << DOVRIN_BRIDGE_CONTRACT;
  return rows;
}

// A value of each argument the table names that the shell reads as good.
const std::map<std::string, std::string> kGoodArgument = {
    {"kind", R"("state")"},
    {"seen", "0"},
    {"action", R"({"type":"join","channelId":2})"},
    {"url", R"("https://x.test/")"},
    {"fileId", "1"},
    {"onFrame", R"({"__channel":1})"},
    {"users", "[2]"},
    {"layout", R"({"remove":[3]})"},
    {"meters", "[]"},
    {"on", "true"},
};

// The texts an upload's event carries: what its headers became.
std::vector<std::string> texts_of(const appcore::Event& event) {
  return std::visit(rt::Overloaded{
                        [](const appcore::Event::AttachFile& a) {
                          return std::vector<std::string>{a.name, a.mime};
                        },
                        [](const appcore::Event::SetAvatarPhoto& s) { return std::vector<std::string>{s.mime}; },
                        [](const auto&) { return std::vector<std::string>{}; },
                    },
                    event.value);
}

// A command set with every hook given, each succeeding, and a cache folder holding the picture with
// file id 1; the texts of the core events it was offered.
struct EveryHook {
  EveryHook() {
    std::filesystem::create_directories(files_);
    std::ofstream(files_ / "1") << "picture";
    std::ofstream(files_ / "1.mime") << "image/png";
  }
  ~EveryHook() { std::filesystem::remove_all(files_); }
  EveryHook(const EveryHook&) = delete;
  EveryHook& operator=(const EveryHook&) = delete;

  const std::filesystem::path files_ =
      std::filesystem::temp_directory_path() / fmt::format("dovrin-bridge-table-{}", ::getpid());
  std::vector<std::vector<std::string>> offered;
  CommandSet set{Hooks{
      .hello = [] {},
      .latest = [](std::string_view, std::uint64_t) { return std::string("null"); },
      .dispatch = [](const std::string&, proto::json::Value* args) -> std::expected<void, std::string> {
        if (!args) return std::unexpected(std::string(view::kDispatchBytesError));
        TRY(view::read_dispatch(*args));
        return {};
      },
      .offer_event =
          [this](appcore::Event event) {
            offered.push_back(texts_of(event));
            return true;
          },
      .open = [](const std::string&) -> std::expected<void, std::string> { return {}; },
      .files_dir = [this] { return std::optional<std::filesystem::path>(files_); },
      .update_check = [] {},
      .update_status = [] { return std::string(R"({"kind":"idle"})"); },
      .update_install = [] {},
      .video_frames = [](const std::string&, std::uint32_t) -> std::expected<void, std::string> { return {}; },
      .video_cameras = [](const std::string&, std::vector<std::uint32_t>) {},
      .compact_mode = [](bool, shell::Responder reply) { reply.json("null"); },
      .pop_out_screen = [](shell::Responder reply) { reply.json("null"); },
      .native_video_layout = [](const std::string&, native_video::Layout) -> std::expected<void, std::string> {
        return {};
      },
      .native_meters = [](const std::string&, std::vector<meters::Place>) -> std::expected<void, std::string> {
        return {};
      },
  }};

  // The answer's text, "ok" for a success.
  std::string call(shell::Call c) {
    auto answer = std::make_shared<std::string>("unanswered");
    set(std::move(c), shell::Responder([answer](bool ok, std::string text) { *answer = ok ? "ok" : std::move(text); }));
    return *answer;
  }
  std::string json(const std::string& command, const std::vector<std::string>& names) {
    std::vector<std::string> members;
    for (const std::string& n : names) {
      const auto good = kGoodArgument.find(n);
      EXPECT_NE(good, kGoodArgument.end()) << "no good value of " << n << " for " << command;
      if (good != kGoodArgument.end()) members.push_back(fmt::format(R"("{}":{})", n, good->second));
    }
    const std::string body = fmt::format("{{{}}}", fmt::join(members, ","));
    shell::Call c;
    c.command = command;
    c.window = "main";
    c.body.assign(body.begin(), body.end());
    return call(std::move(c));
  }
};

// Every name without the one at `skip`.
std::vector<std::string> without(std::vector<std::string> names, std::size_t skip) {
  names.erase(names.begin() + static_cast<std::ptrdiff_t>(skip));
  return names;
}

TEST(BridgeTable, TheShellAnswersTheTablesCommandsAndNoOthers) {
  const auto table = command_table();
  std::vector<std::string> listed;
  for (const auto& [name, _] : table) listed.push_back(name);
  const auto names = command_names();
  std::vector<std::string> answered(names.begin(), names.end());
  std::ranges::sort(answered);
  EXPECT_EQ(answered, listed);
}

TEST(BridgeTable, EachCommandReadsTheTablesArgumentsAndNoOthers) {
  for (const auto& [command, row] : command_table()) {
    EveryHook hooked;
    switch (row.form) {
      case Row::Form::None: EXPECT_EQ(hooked.json(command, {}), "ok") << command; break;
      case Row::Form::Json:
        // Each argument read: without it the call fails naming it; with all of them it passes.
        EXPECT_EQ(hooked.json(command, row.names), "ok") << command;
        for (std::size_t i = 0; i < row.names.size(); ++i) {
          const std::string failed = hooked.json(command, without(row.names, i));
          EXPECT_TRUE(failed.starts_with("command " + command) && failed.find(row.names[i]) != std::string::npos)
              << command << " without " << row.names[i] << ": " << failed;
        }
        break;
      case Row::Form::Raw: {
        // The bytes with each header the table names, each header's value reaching the core.
        shell::Call c;
        c.command = command;
        c.window = "main";
        c.kind = shell::BodyKind::Raw;
        c.body = {1, 2, 3};
        for (std::size_t i = 0; i < row.names.size(); ++i) c.headers.emplace_back(row.names[i], fmt::format("h{}", i));
        EXPECT_EQ(hooked.call(std::move(c)), "ok") << command;
        ASSERT_EQ(hooked.offered.size(), 1u) << command;
        for (std::size_t i = 0; i < row.names.size(); ++i)
          EXPECT_NE(std::ranges::find(hooked.offered[0], fmt::format("h{}", i)), hooked.offered[0].end())
              << command << " does not read " << row.names[i];
        EXPECT_NE(hooked.json(command, {}), "ok") << command << " takes JSON arguments";
        break;
      }
    }
  }
}

}  // namespace
}  // namespace dovrin::desktop::commands
