#include "src/thread_name.hpp"

#include <atomic>

namespace zembrio {
namespace {

std::atomic<ThreadNamer> g_namer{nullptr};

}  // namespace

void install_thread_namer(ThreadNamer namer) { g_namer.store(namer); }

void name_current_thread(std::string_view name) {
    if (ThreadNamer namer = g_namer.load()) namer(name);
}

}  // namespace zembrio
