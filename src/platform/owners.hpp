#pragma once
// Owners of the C resources the platform and the window hold: a GObject reference, a GError, a
// file descriptor and a GLib reference-counted value with its own release function. Each releases
// what it holds exactly once, when it goes out of scope or is given something else.

#include <glib-object.h>
#include <unistd.h>

#include <memory>
#include <utility>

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

// An open file descriptor, closed once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

}  // namespace lanfan
