#pragma once
// One record written as a JSON object line through its member table.

#include <string>

#include "proto/json.h"
#include "proto/members.h"

namespace dovrin::videoprobe {

template <typename T>
std::string line_of(const T& value) {
  std::string out;
  proto::json::Writer w(out);
  proto::members::write_record(w, value, proto::members::Form::Object);
  return out;
}

}  // namespace dovrin::videoprobe
