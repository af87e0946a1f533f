// Runs on the thread `zembrio-balloon-watch`, apart from BalloonWatchLink, which the
// parade window's frame thread owns.
#include "src/balloons/balloon_watch.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "core/image_ascii.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/overloaded.hpp"
#include "src/balloons/balloon_sources.hpp"
#include "src/store/files.hpp"
#include "src/thread_name.hpp"

namespace zembrio {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void WatchShared::push_radii(Radii radii) {
    {
        std::lock_guard lock(mutex);
        queue.push_back(radii);
    }
    wake.notify_one();
}

void WatchShared::request_stop() {
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_one();
}

bool WatchShared::stop_requested() {
    std::lock_guard lock(mutex);
    return stop;
}

std::string WatchError::to_string() const {
    return std::visit(Overloaded{[](const Io& e) { return format("io error: {}", e.message); },
                                 [](const Watcher& e) { return format("folder watcher: {}", e.message); }},
                      value);
}

WatchTiming WatchTiming::real() {
    return {&std::chrono::steady_clock::now,
            [](std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::chrono::milliseconds d) {
                cv.wait_for(lock, d);
            },
            [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

void WatchState::forget(const fs::path& path) {
    converted.erase(path);
    attempts.erase(path);
    retry_due.erase(path);
    at_start.erase(path);
}

namespace balloon_watch {

namespace {

struct Sample {
    bool read = false;
    std::uintmax_t size = 0;
};

Sample sample(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? Sample{} : Sample{true, size};
}

std::optional<FileStamp> stamp_of(const fs::path& path) {
    std::error_code ec;
    const auto t = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    const auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return FileStamp{t, size};
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

// Takes the queued radii; false when `stop` is set.
bool wait_for_signal(WatchState& state, WatchShared& shared, const WatchTiming& timing) {
    std::unique_lock lock(shared.mutex);
    if (shared.stop) return false;
    timing.wait(lock, shared.wake, 25ms);
    while (!shared.queue.empty()) {
        state.radii = shared.queue.front();
        shared.queue.pop_front();
    }
    return !shared.stop;
}

void take_events(WatchState& state) {
    for (FolderEvent& event : state.events.drain()) {
        std::visit(Overloaded{[&](FolderChange& change) {
                                  for (fs::path& p : change.paths) state.pending.insert(std::move(p));
                              },
                              [](const FolderWatchError& error) {
                                  trace::info(format("balloon watch error: {}", error.text));
                              }},
                   event);
    }
}

void rescan(WatchState& state, const WatchTiming& timing) {
    const auto now = timing.now();
    if (now < state.last_scan || now - state.last_scan < 1s) return;
    state.last_scan = now;
    const bool first = !std::exchange(state.scanned, true);
    for (fs::path& source : balloon_sources::walk(state.folder)) {
        const auto time = stamp_of(source);
        if (first && time) state.at_start.emplace(source, *time);
        const auto sent = state.converted.find(source);
        if (sent != state.converted.end() && time && *time == sent->second.stamp) continue;
        if (!time && sent == state.converted.end()) continue;
        state.pending.insert(std::move(source));
    }
    std::vector<fs::path> gone;
    for (const auto& [path, sent] : state.converted) {
        if (!is_regular(path)) gone.push_back(path);
    }
    for (const auto& [path, n] : state.attempts) {
        if (!is_regular(path)) gone.push_back(path);
    }
    for (const auto& [path, due] : state.retry_due) {
        if (!is_regular(path)) gone.push_back(path);
    }
    for (const fs::path& path : gone) state.forget(path);
}

// Sleeps in 50 ms steps, looking at `stop` before each; false when it was set.
bool idle(WatchShared& shared, const WatchTiming& timing, int steps) {
    for (int i = 0; i < steps; ++i) {
        if (shared.stop_requested()) return false;
        timing.sleep(50ms);
    }
    return true;
}

void offer(WatchState& state, const fs::path& path, FileStamp time, Sender<WatchResult>& results,
           const WatchTiming& timing) {
    const auto [rx, ry] = state.radii;
    std::variant<Sprite, std::string> result;
    if (auto cached = balloon_sources::load_cache(path, rx, ry)) {
        result = std::move(*cached);
    } else if (auto sprite = balloon_sources::convert(path, rx, ry)) {
        if (const auto cache = balloon_sources::cache_path(path)) {
            if (auto written = image_ascii::write_sprite_cache(*sprite, *cache, rx, ry); !written) {
                trace::info(format("balloon cache {} not written: {}", store::path_text(*cache),
                                   written.error().to_string()));
            }
        }
        result = std::move(*sprite);
    } else {
        result = sprite.error().to_string();
    }
    bool found_at_start = false;
    if (const auto seen = state.at_start.find(path); seen != state.at_start.end()) {
        found_at_start = seen->second == time;
        // A failed picture stays start-up art for its retries; a sent or changed one no longer is.
        if (!found_at_start || std::holds_alternative<Sprite>(result)) state.at_start.erase(seen);
    }
    if (std::holds_alternative<Sprite>(result)) {
        state.converted[path] = {state.radii, time};
        state.attempts.erase(path);
        state.retry_due.erase(path);
    } else {
        std::uint32_t& n = state.attempts[path];
        if (n < std::numeric_limits<std::uint32_t>::max()) ++n;
        state.retry_due[path] = timing.now() + retry_delay(n);
        state.pending.insert(path);
        if (n == 1) trace::info(format("balloon {} failed, retrying with backoff", store::path_text(path)));
    }
    // A parade window that has gone costs only this result.
    (void)results.send({display_name(path), std::move(result), found_at_start});
}

// One batch of pending paths; false when `stop` ended it.
bool handle_batch(WatchState& state, Sender<WatchResult>& results, WatchShared& shared,
                  const WatchTiming& timing) {
    std::vector<fs::path> batch(state.pending.begin(), state.pending.end());
    state.pending.clear();
    std::sort(batch.begin(), batch.end(), [](const fs::path& a, const fs::path& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](const fs::path& x, const fs::path& y) {
                                                return store::path_text(x) < store::path_text(y);
                                            });
    });

    std::vector<Sample> first;
    first.reserve(batch.size());
    for (const fs::path& path : batch) first.push_back(sample(path));
    bool interrupted = false;
    for (int i = 0; i < 3 && !interrupted; ++i) {
        if (shared.stop_requested()) {
            interrupted = true;
        } else {
            timing.sleep(50ms);
        }
    }
    std::vector<Stability> verdict(batch.size(), Stability::Changing);
    if (!interrupted) {
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const Sample last = sample(batch[i]);
            if (first[i].read && last.read) {
                verdict[i] = first[i].size == last.size ? Stability::Stable : Stability::Changing;
            } else {
                verdict[i] = Stability::Missing;
            }
        }
    }

    for (std::size_t i = 0; i < batch.size(); ++i) {
        const fs::path& path = batch[i];
        if (shared.stop_requested()) {
            for (std::size_t j = i; j < batch.size(); ++j) state.pending.insert(batch[j]);
            return false;
        }
        if (!balloon_sources::is_source(path)) continue;
        if (verdict[i] == Stability::Changing) {
            state.pending.insert(path);
            continue;
        }
        if (verdict[i] == Stability::Missing) {
            state.forget(path);
            continue;
        }
        const auto time = stamp_of(path);
        if (!time) {
            state.forget(path);
            continue;
        }
        if (const auto sent = state.converted.find(path); sent != state.converted.end() && sent->second.stamp == *time)
            continue;
        if (const auto due = state.retry_due.find(path); due != state.retry_due.end()) {
            if (timing.now() < due->second) {
                state.pending.insert(path);
                continue;
            }
            state.retry_due.erase(due);
        }
        offer(state, path, *time, results, timing);
    }
    return true;
}

}  // namespace

std::string display_name(const fs::path& path) {
    const fs::path name = path.filename();
    return store::path_text(name.empty() ? path : name);
}

std::chrono::seconds retry_delay(std::uint32_t failures) {
    const std::uint32_t doublings = std::min<std::uint32_t>(failures == 0 ? 0 : failures - 1, 6);
    return std::chrono::seconds(std::min<std::uint64_t>(5ull << doublings, 300));
}

void run(WatchState& state, Sender<WatchResult>& results, WatchShared& shared, const WatchTiming& timing) {
    for (;;) {
        if (!wait_for_signal(state, shared, timing)) return;
        take_events(state);
        rescan(state, timing);
        if (state.pending.empty()) {
            if (!idle(shared, timing, 3)) return;
            continue;
        }
        if (!handle_batch(state, results, shared, timing)) return;
    }
}

void thread_main(Receiver<FolderEvent> events, Sender<WatchResult> results, fs::path folder,
                 std::shared_ptr<WatchShared> shared, Radii radii, WatchTiming timing) {
    name_current_thread(THREAD_NAME);
    WatchState state;
    state.events = std::move(events);
    state.folder = std::move(folder);
    state.radii = radii;
    const auto start = timing.now();
    // The first pass rescans at once.
    state.last_scan = start.time_since_epoch() >= 1s ? start - 1s : start;
    run(state, results, *shared, timing);
}

}  // namespace balloon_watch

std::expected<BalloonWatchLink, WatchError> BalloonWatchLink::start(const fs::path& folder,
                                                                    const FolderWatcherFactory& make_watcher,
                                                                    Radii radii, WatchTiming timing) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(WatchError{WatchError::Io{store::error_text(ec)}});
    auto [event_tx, event_rx] = make_channel<FolderEvent>();
    BalloonWatchLink link;
    link.watcher_ = make_watcher(std::move(event_tx));
    if (!link.watcher_) return std::unexpected(WatchError{WatchError::Watcher{"no folder watcher on this system"}});
    if (auto watching = link.watcher_->watch(folder, true); !watching)
        return std::unexpected(WatchError{WatchError::Watcher{watching.error()}});
    link.shared_ = std::make_shared<WatchShared>();
    auto [result_tx, result_rx] = make_channel<WatchResult>();
    link.results_ = std::move(result_rx);
    link.last_radii_ = radii;
    try {
        link.thread_ = std::thread(balloon_watch::thread_main, std::move(event_rx), std::move(result_tx), folder,
                                   link.shared_, radii, std::move(timing));
    } catch (const std::system_error& e) {
        return std::unexpected(WatchError{WatchError::Io{e.what()}});
    }
    return link;
}

BalloonWatchLink& BalloonWatchLink::operator=(BalloonWatchLink&& other) noexcept {
    if (this != &other) {
        close();
        watcher_ = std::move(other.watcher_);
        shared_ = std::move(other.shared_);
        results_ = std::move(other.results_);
        thread_ = std::move(other.thread_);
        last_radii_ = other.last_radii_;
    }
    return *this;
}

BalloonWatchLink::~BalloonWatchLink() { close(); }

void BalloonWatchLink::set_radii(Radii radii) {
    if (!shared_ || radii == last_radii_) return;
    last_radii_ = radii;
    shared_->push_radii(radii);
}

std::vector<WatchResult> BalloonWatchLink::drain() { return results_.drain(); }

void BalloonWatchLink::close() {
    if (shared_) shared_->request_stop();
    if (thread_.joinable()) thread_.join();
    if (watcher_) watcher_->stop();
    watcher_.reset();
    shared_.reset();
    results_.reset();
}

}  // namespace zembrio
