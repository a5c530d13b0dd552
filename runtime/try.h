#pragma once
// Propagating a `std::expected` error to the caller:
//
//   std::expected<Config, std::string> load(std::string_view text) {
//     auto fields = TRY(parse_fields(text));   // an error is returned from `load` as it is
//     TRY(check_version(fields));               // works for std::expected<void, E> too
//     return Config{fields};
//   }
//
// TRY(expr) evaluates `expr` (a std::expected) once. On an error it returns `std::unexpected` of that
// error from the enclosing function, whose error type must convert from it implicitly; otherwise the
// whole expression is the value, moved out (nothing for `std::expected<void, E>`). Usable only in
// functions returning a `std::expected`. Built on a statement expression (GCC and Clang).

#include <expected>
#include <utility>

#ifdef TRY
#error "TRY is already defined"
#endif

#define TRY(...)                                                              \
  ({                                                                          \
    auto&& try_result_ = (__VA_ARGS__);                                       \
    if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
    std::move(try_result_).value();                                           \
  })
