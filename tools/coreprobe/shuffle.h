#pragma once
// `coreprobe shuffle STATE MODE...`: the voice test's shuffle of the given mode texts from generator
// state STATE, printed as {"modes":[...],"state":N} with the generator's state afterwards.

#include <string_view>
#include <vector>

namespace dovrin::coreprobe {

// Prints the shuffle; 0, or 2 for a bad STATE or no arguments.
int shuffle(const std::vector<std::string_view>& args);

}  // namespace dovrin::coreprobe
