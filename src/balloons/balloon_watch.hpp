// The balloons-folder watcher, thread `zembrio-balloon-watch`: offers every balloon source
// of the folder's tree at start, then every picture added or changed once its size has
// settled, as a balloon sprite at the parade's current radii (from a cache stamped with
// them, else converted and cached). Failed pictures are retried with a growing delay. The
// parade window feeds it new radii and stops it through `WatchShared`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/grid.hpp"
#include "src/channel.hpp"
#include "src/watch/folder_watcher.hpp"

namespace zembrio {

using Radii = std::pair<std::uint64_t, std::uint64_t>;

// Shared by the parade window and the thread; both touch it only under the mutex, and the
// parade window signals `wake` after each change.
struct WatchShared {
    std::mutex mutex;
    std::deque<Radii> queue;  // sent and not yet taken, oldest first
    bool stop = false;
    std::condition_variable wake;

    void push_radii(Radii radii);
    void request_stop();
    bool stop_requested();
};

struct WatchResult {
    std::string name;                          // the picture's display name
    std::variant<Sprite, std::string> result;  // the balloon, or the conversion error's text
    // Found by the first rescan and not changed since: art the folder held as the parade opened.
    bool found_at_start = false;
};

enum class Stability { Stable, Changing, Missing };

struct WatchError {
    struct Io {
        std::string message;
    };
    struct Watcher {
        std::string message;
    };
    std::variant<Io, Watcher> value;
    // "io error: {}" or "folder watcher: {}".
    std::string to_string() const;
};

// The clock and the waits of the thread, replaced by tests.
struct WatchTiming {
    using Instant = std::chrono::steady_clock::time_point;
    std::function<Instant()> now;
    // Waits on `wake` with the lock held, for at most the duration.
    std::function<void(std::unique_lock<std::mutex>&, std::condition_variable&, std::chrono::milliseconds)> wait;
    std::function<void(std::chrono::milliseconds)> sleep;

    static WatchTiming real();
};

// When a file was last written, as the thread compares it. The size rides along because
// the Windows runtime's file times are whole seconds: a rewrite within the second that
// changes the size is still seen.
struct FileStamp {
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

struct WatchState {
    using Instant = WatchTiming::Instant;
    struct Sent {
        Radii radii;
        FileStamp stamp;
    };

    Receiver<FolderEvent> events;
    std::filesystem::path folder;
    Instant last_scan{};
    std::set<std::filesystem::path> pending;
    std::map<std::filesystem::path, Sent> converted;
    std::map<std::filesystem::path, std::uint32_t> attempts;
    std::map<std::filesystem::path, Instant> retry_due;
    // What the first rescan found, until each is sent as a balloon, changes or goes.
    std::map<std::filesystem::path, FileStamp> at_start;
    bool scanned = false;
    Radii radii{};

    void forget(const std::filesystem::path& path);
};

namespace balloon_watch {

inline constexpr const char* THREAD_NAME = "zembrio-balloon-watch";

// The file name as text (U+FFFD for what text cannot carry); the whole path without one.
std::string display_name(const std::filesystem::path& path);

// The wait after the n-th failed conversion in a row: 5 s doubling up to 300 s.
std::chrono::seconds retry_delay(std::uint32_t failures);

// Passes until `stop` is seen. Between the pictures of a batch it looks at `stop` too, so
// a close never waits for a whole batch; the pictures not yet handled stay pending.
void run(WatchState& state, Sender<WatchResult>& results, WatchShared& shared, const WatchTiming& timing);

void thread_main(Receiver<FolderEvent> events, Sender<WatchResult> results, std::filesystem::path folder,
                 std::shared_ptr<WatchShared> shared, Radii radii, WatchTiming timing);

}  // namespace balloon_watch

// What the parade window keeps of a running watcher. Dropping it stops the thread and
// waits for it, then stops the folder watcher and drops the results.
class BalloonWatchLink {
  public:
    // Creates the folder, watches it recursively and starts the thread at these radii.
    static std::expected<BalloonWatchLink, WatchError> start(const std::filesystem::path& folder,
                                                             const FolderWatcherFactory& make_watcher, Radii radii,
                                                             WatchTiming timing = WatchTiming::real());

    BalloonWatchLink(BalloonWatchLink&&) noexcept = default;
    BalloonWatchLink& operator=(BalloonWatchLink&&) noexcept;
    ~BalloonWatchLink();

    // Hands new radii to the thread when they differ from the last pair sent.
    void set_radii(Radii radii);
    // The results delivered so far, without blocking.
    std::vector<WatchResult> drain();
    Receiver<WatchResult>& results() { return results_; }
    // Stops and joins the thread, then the folder watcher; what the destructor does.
    void close();

  private:
    BalloonWatchLink() = default;
    std::unique_ptr<FolderWatcher> watcher_;
    std::shared_ptr<WatchShared> shared_;
    Receiver<WatchResult> results_;
    std::thread thread_;
    Radii last_radii_{};
};

}  // namespace zembrio
