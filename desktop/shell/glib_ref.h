#pragma once
// One reference to a GObject, released with the C++ object that holds it.
//
//   GlibRef<GInputStream> stream(g_memory_input_stream_new());   // takes over the new reference
//   use(stream.ptr);                                               // borrowed while `stream` lives
//
// Move-only: a moved-from holder owns nothing.

#include <glib-object.h>

#include <utility>

namespace dovrin::desktop::shell {

template <typename T>
struct GlibRef {
  T* ptr = nullptr;
  GlibRef() = default;
  explicit GlibRef(T* owned) : ptr(owned) {}
  GlibRef(const GlibRef&) = delete;
  GlibRef& operator=(const GlibRef&) = delete;
  GlibRef(GlibRef&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
  GlibRef& operator=(GlibRef&& other) noexcept {
    std::swap(ptr, other.ptr);
    return *this;
  }
  ~GlibRef() {
    if (ptr) g_object_unref(ptr);
  }
};

}  // namespace dovrin::desktop::shell
