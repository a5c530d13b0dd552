#pragma once
// What the page makes of a `latest` reply in the change form (frontend/src/bridge/snapshot-change.ts),
// for the tests and the fuzz target: the members named in "change" replaced, a list named in "rows"
// made of runs `[i,n]` of the held list and records given whole, every other member the held one, in
// the held snapshot's order. What the page refuses is refused here too, with its reason.

#include <expected>
#include <string>

#include "proto/json.h"

namespace dovrin::desktop::doorbell::testing {

inline std::expected<proto::json::Value, std::string> apply_change(const proto::json::Value& held,
                                                                   const proto::json::Value& reply) {
  namespace json = proto::json;
  const json::Value* change = reply.find("change");
  const json::Value* rows = reply.find("rows");
  if (!held.is_object()) return std::unexpected(std::string("no snapshot to change"));
  if (!change || !rows || !change->is_object() || !rows->is_object())
    return std::unexpected(std::string("not a change"));
  for (const json::Member& member : change->as_object()) {
    if (!held.find(member.name)) return std::unexpected("change of an unknown member " + member.name);
    if (rows->find(member.name)) return std::unexpected("member " + member.name + " changed twice");
  }
  for (const json::Member& member : rows->as_object()) {
    if (!held.find(member.name)) return std::unexpected("rows of an unknown member " + member.name);
  }
  json::Value out = json::Value::object();
  for (const json::Member& member : held.as_object()) {
    if (const json::Value* listed = rows->find(member.name)) {
      if (!member.value.is_array() || !listed->is_array()) {
        return std::unexpected("rows of " + member.name + " against a value that is not a list");
      }
      const auto& was = member.value.as_array();
      json::Value list = json::Value::array();
      for (const json::Value& row : listed->as_array()) {
        if (row.is_object()) {
          list.push(row);
          continue;
        }
        const bool run = row.is_array() && row.as_array().size() == 2 &&
                         row.as_array()[0].kind() == json::Kind::Unsigned &&
                         row.as_array()[1].kind() == json::Kind::Unsigned;
        const auto from = run ? row.as_array()[0].as_unsigned() : 0;
        const auto count = run ? row.as_array()[1].as_unsigned() : 0;
        if (!run || count < 1 || from > was.size() || count > was.size() - from) {
          return std::unexpected("a row of " + member.name + " that does not read");
        }
        for (auto i = from; i < from + count; ++i) list.push(was[i]);
      }
      out.add(member.name, std::move(list));
    } else if (const json::Value* changed = change->find(member.name)) {
      out.add(member.name, *changed);
    } else {
      out.add(member.name, member.value);
    }
  }
  return out;
}

}  // namespace dovrin::desktop::doorbell::testing
