#pragma once
// The 64-bit hash that tells an attached file from one attached before: SipHash-1-3 with a zero key.
// Only compared within one state; never stored or sent.

#include <cstdint>
#include <span>

namespace dovrin::appcore {

std::uint64_t content_hash(std::span<const std::uint8_t> bytes);

}  // namespace dovrin::appcore
