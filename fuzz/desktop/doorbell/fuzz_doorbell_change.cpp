// The doorbell's change form on any Views: the input is up to ten JSON texts, each ended by a zero
// byte, then the bytes of `seen` numbers (eight each). Each text is written as the View writer would
// (compact) before it is used; one that does not read as JSON, or holds a member name twice, is
// skipped, as the writer never makes one.
//
// For any pair of them, a change of the second against the first, applied as the page applies it,
// gives the second byte for byte, and is shorter than the record form. Stored in turn in a slot, any
// `seen` (every number around the stored ones, and those of the input) gets a valid reply: null for
// the newest, a change against a kept snapshot that rebuilds the newest, or the newest whole.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/doorbell/change.h"
#include "desktop/doorbell/doorbell.h"
#include "fuzz/proto/fuzz_check.h"
#include "proto/json.h"
#include "tests/desktop/doorbell/page_change.h"

namespace {

namespace json = dovrin::proto::json;
namespace doorbell = dovrin::desktop::doorbell;

constexpr std::size_t kMostTexts = 10;

bool names_unique(const json::Value& value) {
  std::set<std::string_view> names;
  for (const json::Member& member : value.as_object()) {
    if (!names.insert(member.name).second) return false;
  }
  return true;
}

// The text as the View writer writes it, or nothing when no writer would make it.
std::optional<std::string> as_written(std::string_view text) {
  auto value = json::parse(text);
  if (!value || (value->is_object() && !names_unique(*value))) return std::nullopt;
  return json::to_string(*value);
}

// The newest snapshot rebuilt from `reply` (a change against `held`) is `newest`, byte for byte.
void require_rebuilds(const std::string& held, const std::string& reply, const std::string& newest) {
  auto parsed = json::parse(reply);
  require(parsed.has_value() && parsed->is_object());
  auto applied = doorbell::testing::apply_change(*json::parse(held), *parsed);
  require(applied.has_value());
  require(json::to_string(*applied) == newest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> texts;
  while (texts.size() < kMostTexts) {
    const auto end = input.find('\0');
    if (end == std::string_view::npos) break;
    if (auto text = as_written(input.substr(0, end))) texts.push_back(std::move(*text));
    input.remove_prefix(end + 1);
  }

  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = 0; j < texts.size(); ++j) {
      const auto base = doorbell::Snapshot::index(texts[i]);
      const auto now = doorbell::Snapshot::index(texts[j]);
      const auto change = doorbell::change_reply(2, now, 1, base);
      if (!change) continue;
      require(change->size() < std::string(R"({"seq":2,"value":})").size() + texts[j].size());
      require_rebuilds(texts[i], *change, texts[j]);
    }
  }

  doorbell::Slot slot("state", doorbell::Delivery::Changes);
  for (const std::string& text : texts) slot.store(text);
  const std::uint64_t seq = texts.size();
  std::vector<std::uint64_t> seen;
  for (std::uint64_t n = 0; n <= seq + 1; ++n) seen.push_back(n);
  for (; input.size() >= 8; input.remove_prefix(8)) {
    std::uint64_t n = 0;
    std::memcpy(&n, input.data(), 8);
    seen.push_back(n);
  }
  for (const std::uint64_t n : seen) {
    const std::string reply = slot.reply(n);
    if (seq == 0 || n == seq) {
      require(reply == "null");
      continue;
    }
    const std::string whole = R"({"seq":)" + std::to_string(seq) + R"(,"value":)" + texts.back() + "}";
    if (reply == whole) continue;
    // Otherwise a change against a snapshot the slot keeps, numbered n.
    require(n >= 1 && n < seq && seq - n <= doorbell::Slot::kKeptBases);
    const auto parsed = json::parse(reply);
    require(parsed.has_value());
    const json::Value* number = parsed->find("seq");
    const json::Value* base = parsed->find("base");
    require(number && number->kind() == json::Kind::Unsigned && number->as_unsigned() == seq);
    require(base && base->kind() == json::Kind::Unsigned && base->as_unsigned() == n);
    require(reply.size() < whole.size());
    require_rebuilds(texts[n - 1], reply, texts.back());
  }
  return 0;
}
