// Batching of the stale-temporary sweep of the atomic writes (defined in files.cpp beside
// the write it changes). Every successful atomic write lists its folder to remove the
// temporaries that dead writers left for the same target; a caller that writes thousands
// of files into one folder would list it thousands of times. Runs on the writing thread.
#pragma once

namespace zembrio::store {

// While one lives on this thread, the atomic writes note their targets instead of
// sweeping; its end lists every noted folder once and removes the same files the writes
// would have removed each (a scope inside another leaves the sweep to the outer one).
class DeferredSweep {
  public:
    DeferredSweep();
    ~DeferredSweep();
    DeferredSweep(const DeferredSweep&) = delete;
    DeferredSweep& operator=(const DeferredSweep&) = delete;

  private:
    bool outer_ = false;
};

}  // namespace zembrio::store
