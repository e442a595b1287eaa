#pragma once
// The owner of one system resource named by a plain value (a file descriptor, a Windows handle, a
// pointer to memory the system allocated). Move-only; it releases what it holds exactly once, when
// it goes out of scope or is given something else.
//
// The traits say what the value is and how it is let go:
//   using value_type = ...;
//   static value_type none() noexcept;          // the value that holds nothing
//   static bool holds(value_type v) noexcept;   // whether v is something to release
//   static void close(value_type v) noexcept;   // releases v (only called when holds(v))

#include <utility>

namespace lanfan {

template <class Traits>
class UniqueHandle {
public:
    using value_type = typename Traits::value_type;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(value_type value) noexcept : value_(value) {}
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    value_type get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return Traits::holds(value_); }
    // Releases what it holds and takes `value` instead.
    void reset(value_type value = Traits::none()) noexcept {
        const value_type old = std::exchange(value_, value);
        if (Traits::holds(old)) Traits::close(old);
    }
    // Gives up the value without releasing it: the caller owns it now.
    [[nodiscard]] value_type release() noexcept { return std::exchange(value_, Traits::none()); }

private:
    value_type value_ = Traits::none();
};

}  // namespace lanfan
