#include "src/daemon/pending_child.hpp"

namespace zembrio::daemon {

bool holds_chords(std::chrono::steady_clock::duration since_launch, bool shows_a_window) {
    return shows_a_window || since_launch < kShowLimit;
}

}  // namespace zembrio::daemon
