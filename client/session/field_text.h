#pragma once
// The log form of a record's fields, shared by the commands that are logged: `FieldText f(out);
// f("a", 1)("b", text);` appends ` { a: 1, b: "x" }` to `out`, and nothing for a record without fields.
// A value is written as `proto::members::render_value` renders it (texts quoted with its escapes,
// optionals as `None` or `Some(v)`, vectors as `[a, b]`, enumerations by their debug names), except
// floats, in their shortest form without a point for a whole number (`1`, where the member tables
// write `1.0`), also inside optionals and vectors, and the audio kinds, by their own debug forms.

#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "client/audio/devices/devices.h"
#include "client/audio/dsp/cues.h"
#include "client/audio/ns/suppressor.h"
#include "proto/members.h"

namespace dovrin::session {

class FieldText {
 public:
  explicit FieldText(std::string& out) : out_(out) {}
  ~FieldText() {
    if (any_) out_ += " }";
  }
  FieldText(const FieldText&) = delete;
  FieldText& operator=(const FieldText&) = delete;

  // Appends `name: value`.
  template <typename V>
  FieldText& operator()(std::string_view name, const V& value) {
    begin(name);
    append_value(out_, value);
    return *this;
  }

  // Appends `name: text` with `text` already in its log form.
  FieldText& raw(std::string_view name, std::string_view text) {
    begin(name);
    out_ += text;
    return *this;
  }

  // Appends the log form of one value.
  template <typename V>
  static void append_value(std::string& out, const V& v) {
    if constexpr (std::is_same_v<V, float>) {
      out += fmt::format("{}", v);
    } else if constexpr (std::is_same_v<V, audio::Cue>) {
      out += audio::cue_name(v);
    } else if constexpr (std::is_same_v<V, audio::NsMode>) {
      out += v.debug();
    } else if constexpr (std::is_same_v<V, audio::DeviceChoice>) {
      out += audio::debug_string(v);
    } else if constexpr (proto::members::IsOptional<V>::value) {
      if (!v) {
        out += "None";
      } else {
        out += "Some(";
        append_value(out, *v);
        out += ")";
      }
    } else if constexpr (proto::members::IsVector<V>::value) {
      out += "[";
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        append_value(out, v[i]);
      }
      out += "]";
    } else {
      proto::members::render_value(out, v);
    }
  }

 private:
  void begin(std::string_view name) {
    out_ += any_ ? ", " : " { ";
    any_ = true;
    out_ += name;
    out_ += ": ";
  }

  std::string& out_;
  bool any_ = false;
};

}  // namespace dovrin::session
