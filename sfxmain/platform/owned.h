#ifndef SFX_PLATFORM_OWNED_H
#define SFX_PLATFORM_OWNED_H

// One resource of the system's (a descriptor, a directory stream, a handle),
// released when its owner goes and passed on when the owner is moved. Traits
// say what "none" is, whether a value holds a resource, and how it is freed:
//   using value_type = ...;
//   static value_type none() noexcept;
//   static bool holds(value_type) noexcept;
//   static bool free(value_type) noexcept;  // false when the system reports a failure
// Every release of a system resource goes through one of these.

#include <utility>

namespace platform {

template <typename Traits>
class owned {
public:
    using value_type = typename Traits::value_type;

    owned() noexcept = default;
    explicit owned(value_type value) noexcept : value_(value) {}
    owned(owned&& other) noexcept : value_(other.release()) {}
    owned& operator=(owned&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    owned(const owned&) = delete;
    owned& operator=(const owned&) = delete;
    ~owned() { reset(); }

    value_type get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return Traits::holds(value_); }

    // Gives the resource up to the caller, who frees it from now on.
    value_type release() noexcept { return std::exchange(value_, Traits::none()); }

    // Frees the resource held, if any, and takes value in its place. False when
    // the system reported a failure freeing it (a write it lost on closing).
    bool reset(value_type value = Traits::none()) noexcept {
        const value_type old = std::exchange(value_, value);
        return !Traits::holds(old) || Traits::free(old);
    }

private:
    value_type value_ = Traits::none();
};

}  // namespace platform

#endif
