#pragma once
// Owners of the C resources the platform and the window hold: a GObject reference, a GError, a
// file descriptor and a GLib reference-counted value with its own release function. Each releases
// what it holds exactly once, when it goes out of scope or is given something else.

#include <glib-object.h>
#include <unistd.h>

#include <memory>

#include "base/unique_handle.hpp"

namespace lanfan {

struct ObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
// One reference to a GObject (of type T).
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// A value released by the given function (g_bytes_unref, soup_message_headers_unref, ...).
template <class T, void (*Release)(T*)>
struct ReleaseWith {
    void operator()(T* p) const { Release(p); }
};
template <class T, void (*Release)(T*)>
using OwnedPtr = std::unique_ptr<T, ReleaseWith<T, Release>>;

struct FdTraits {
    using value_type = int;
    static int none() noexcept { return -1; }
    static bool holds(int fd) noexcept { return fd >= 0; }
    static void close(int fd) noexcept { ::close(fd); }
};
// An open file descriptor, closed once.
using UniqueFd = UniqueHandle<FdTraits>;

}  // namespace lanfan
