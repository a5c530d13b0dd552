#pragma once
// One visitor made of several lambdas, one per alternative of a variant, so that a dispatch reads as a
// table of kind and action and an alternative no lambda takes fails to compile:
//
//   std::visit(rt::Overloaded{
//                  [&](Command::Stop&&) { stop(); },
//                  [&](Command::Send&& c) { send(std::move(c.text)); },
//              },
//              std::move(command.value));

namespace dovrin::rt {

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace dovrin::rt
