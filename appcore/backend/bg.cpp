/*
 * Generates the move and destroy code of `Bg`, which cannot be copied.
 */
#include "appcore/backend/bg.h"

namespace dovrin::appcore {

Bg::Bg(Bg&& other) noexcept = default;
Bg& Bg::operator=(Bg&& other) noexcept = default;
Bg::~Bg() = default;

}  // namespace dovrin::appcore
