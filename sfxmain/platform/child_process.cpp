// What the started program's owner does alike on every system: it passes its
// process on when moved. Releasing it is each system's own.

#include <utility>

#include "platform/platform.h"

namespace platform {

child_process::child_process(child_process&& other) noexcept
    : process_(std::exchange(other.process_, -1)),
      thread_(std::exchange(other.thread_, -1)),
      status_(other.status_) {}

child_process& child_process::operator=(child_process&& other) noexcept {
    if (this != &other) {
        release();
        process_ = std::exchange(other.process_, -1);
        thread_ = std::exchange(other.thread_, -1);
        status_ = other.status_;
    }
    return *this;
}

child_process::~child_process() { release(); }

}  // namespace platform
