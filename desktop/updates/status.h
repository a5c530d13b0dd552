#pragma once
// The updater's status as the page sees it, its JSON form (the reply of update_status and the payload
// of the event "update"), and the status a finished check leaves behind.
//
//   Status s{Status::Available{"0.15.0", true}};
//   to_json(s);  // {"kind":"available","version":"0.15.0","canInstall":true}

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

namespace dovrin::desktop::updates {

struct Status {
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Disabled {
    bool operator==(const Disabled&) const = default;
  };
  struct Checking {
    bool operator==(const Checking&) const = default;
  };
  struct UpToDate {
    bool operator==(const UpToDate&) const = default;
  };
  struct Available {
    std::string version;
    bool can_install = false;
    bool operator==(const Available&) const = default;
  };
  struct Downloading {
    std::string version;
    std::optional<std::uint8_t> percent;  // 0 to 100; none until the size is known
    bool operator==(const Downloading&) const = default;
  };
  struct Installing {
    std::string version;
    bool operator==(const Installing&) const = default;
  };
  struct Failed {
    std::string message;
    std::optional<std::string> version;  // the release's, for a failed install
    bool operator==(const Failed&) const = default;
  };

  std::variant<Idle, Disabled, Checking, UpToDate, Available, Downloading, Installing, Failed> value;

  template <typename V>
  bool is() const {
    return std::holds_alternative<V>(value);
  }
  // Disabled, Checking, Downloading or Installing: no check and no install may start.
  bool busy_or_off() const { return is<Disabled>() || is<Checking>() || is<Downloading>() || is<Installing>(); }
  bool operator==(const Status&) const = default;
};

// One compact JSON object: "kind" first, then the variant's fields in order under "version",
// "canInstall", "percent" and "message"; an empty optional is written as null.
std::string to_json(const Status& status);

// How a check ended: its failure message, or success with the found release's version (none when no
// newer release exists).
using CheckOutcome = std::expected<std::optional<std::string>, std::string>;

// The status a finished check leaves: a failed manual check shows the failure without a version, a
// failed automatic one restores `previous`; finding nothing is UpToDate (manual) or Idle (automatic);
// a found release is Available with `can_install`.
Status after_check(const Status& previous, bool manual, const CheckOutcome& outcome, bool can_install);

}  // namespace dovrin::desktop::updates
