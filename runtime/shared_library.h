#pragma once
// A system library loaded when a feature first needs it rather than when the program starts, so that a
// process that never uses the feature never maps the library and everything it pulls in.
//
//   auto lib = rt::SharedLibrary::open("libswscale.so.6");     // "libswscale.so.6: cannot open ..."
//   auto scale = lib->function<decltype(sws_scale)>("sws_scale"); // "libswscale.so.6 has no sws_scale"
//
// Ownership: the object owns its handle and closes it when destroyed; it moves but never copies.
// Function pointers taken from it are valid only while it lives, so a feature keeps the library for as
// long as anything may call into it (typically for the process's life, see the feature's loader).
// The dynamic loader counts opens itself: opening a library the process already holds is cheap and
// closing it then unmaps nothing.

#include <expected>
#include <string>
#include <utility>

namespace dovrin::rt {

class SharedLibrary {
 public:
  // Loads `soname` (a file name the dynamic loader searches for, or a path) with every symbol bound at
  // once and none of them made visible to libraries loaded later. The error is the loader's own text.
  static std::expected<SharedLibrary, std::string> open(const std::string& soname);

  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  // The address of `name` in this library (or one it depends on); "SONAME has no NAME" when missing.
  std::expected<void*, std::string> symbol(const char* name) const;

  // `name` as a pointer to a function of type F (write F as `decltype(the_function)`).
  template <class F>
  std::expected<F*, std::string> function(const char* name) const {
    auto address = symbol(name);
    if (!address) return std::unexpected(std::move(address).error());
    return reinterpret_cast<F*>(*address);
  }

  // Sets `slot` to `name` as a function of the slot's type. When the library lacks it, `slot` stays as
  // it was and the error goes to `missing` unless that holds one already, so that binding a table of
  // calls one after another reports the first name missing.
  template <class F>
  void bind(F*& slot, const char* name, std::string& missing) const {
    auto f = function<F>(name);
    if (f)
      slot = *f;
    else if (missing.empty())
      missing = std::move(f).error();
  }

  const std::string& soname() const { return soname_; }

 private:
  SharedLibrary(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
  void* handle_ = nullptr;
  std::string soname_;
};

}  // namespace dovrin::rt
