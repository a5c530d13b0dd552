#pragma once
// shellprobe's checks of the native video records: layout messages and avcC records.

#include <span>
#include <string_view>

namespace dovrin::shellprobe {

// Each line of standard input as a layout message: "OK " and the layout written compactly, or "ERR "
// and the reader's complaint.
int probe_layout();

// HEX as an avcC record: "OK sps=<hex> pps=<hex>" or "ERR bad avcC".
int probe_avcc(std::span<const std::string_view> args);

}  // namespace dovrin::shellprobe
