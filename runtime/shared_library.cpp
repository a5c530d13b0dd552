#include "runtime/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace dovrin::rt {

std::expected<SharedLibrary, std::string> SharedLibrary::open(const std::string& soname) {
  void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return std::unexpected(why ? std::string(why) : soname + ": cannot be loaded");
  }
  return SharedLibrary(handle, soname);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), soname_(std::move(other.soname_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_) ::dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    soname_ = std::move(other.soname_);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_) ::dlclose(handle_);
}

std::expected<void*, std::string> SharedLibrary::symbol(const char* name) const {
  if (!handle_) return std::unexpected(soname_ + " is not loaded");
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  // A symbol may legitimately be at null only for odd kinds (TLS, IFUNC resolving to null); a function
  // or object the program calls never is.
  if (!address) return std::unexpected(soname_ + " has no " + name);
  return address;
}

}  // namespace dovrin::rt
