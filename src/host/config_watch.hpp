// Live reload: a watcher thread turns folder events about config.toml into one reload
// notice after 150 ms of quiet, and the parade window's frame step re-reads the file,
// runs the quiet repair pass and applies the new values through its own operations.
// The live reload never writes the file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/audio/event.hpp"
#include "core/config.hpp"
#include "core/popup/grid_size.hpp"
#include "src/monitor_geometry.hpp"
#include "src/watch/folder_watcher.hpp"

namespace zembrio {

namespace config_watch {

using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds IDLE_POLL = 50ms;
inline constexpr std::chrono::milliseconds QUIET_PERIOD = 150ms;
inline constexpr std::chrono::milliseconds SHORTEST_WAIT = 1ms;

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// What one wait for folder events gave: an event, nothing within the wait, or the end of
// the channel (every sender gone and nothing left).
struct Received {
    std::optional<FolderEvent> event;
    bool closed = false;
};
using Receive = std::function<Received(std::chrono::milliseconds wait)>;

// The wait of the watcher thread on its channel.
Received receive_for(Receiver<FolderEvent>& events, std::chrono::milliseconds wait);

struct ReloadNotice {
    std::filesystem::path path;  // of config.toml
};

// The watcher thread's loop: a create, modify or remove event naming a file called like
// `path` makes a change pending (a later one restarts the quiet time); once QUIET_PERIOD
// has passed since the last one, one notice is sent. Ends on the stop flag, on a closed
// event channel, or when the notice cannot be delivered.
void run(const Receive& receive, Sender<ReloadNotice>& reload, const std::filesystem::path& path,
         const std::atomic<bool>& stop, const Clock& clock);

}  // namespace config_watch

struct ConfigWatchError {
    enum class Kind { Create, Start, NoParent };
    Kind kind = Kind::Create;
    std::string detail;  // the failure's text, or NoParent: the file's path
    // "could not create the config watcher: {}", "could not start the config watcher: {}",
    // "the config file {} has no parent directory to watch".
    std::string text() const;
};

// The parade window's hold on the watch. Destroying it sets the stop flag, waits for the
// thread (at most about QUIET_PERIOD), then releases the folder watcher.
class ConfigWatch {
  public:
    ConfigWatch(std::unique_ptr<FolderWatcher> watcher, Receiver<config_watch::ReloadNotice> notices,
                std::shared_ptr<std::atomic<bool>> stop, std::thread thread);
    ~ConfigWatch();
    ConfigWatch(const ConfigWatch&) = delete;
    ConfigWatch& operator=(const ConfigWatch&) = delete;

    Receiver<config_watch::ReloadNotice>& notices() { return notices_; }

  private:
    std::unique_ptr<FolderWatcher> watcher_;
    Receiver<config_watch::ReloadNotice> notices_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::thread thread_;
};

// Starts the watch of <config>\config.toml with the thread "zembrio-config-watch"; the
// factory makes the platform's folder watcher (platform::make_folder_watcher on Windows),
// which watches the file's folder, not recursively.
std::expected<std::unique_ptr<ConfigWatch>, ConfigWatchError> start_config_watch_at(
    const std::filesystem::path& config_file, const FolderWatcherFactory& factory,
    const config_watch::Clock& clock = {});
// Resolves the configuration folder first; every failure is traced
// "popup.config-watch error: {}" and gives none (the parade runs without live reload).
std::unique_ptr<ConfigWatch> start_config_watch(const FolderWatcherFactory& factory);

// What the live reload reads and changes of the parade window's state.
class ReloadTarget {
  public:
    virtual ~ReloadTarget() = default;
    virtual const Config& config() const = 0;
    virtual void set_config(Config config) = 0;
    virtual void reload_drawn_assets(const Config& config) = 0;
    virtual std::expected<MonitorGeometry, std::string> probe_monitor(MonitorChoice choice) = 0;
    virtual void set_monitor_geometry(const MonitorGeometry& geometry) = 0;
    virtual GridSize grid() const = 0;
    virtual void apply_grid(const GridSize& grid) = 0;
    virtual bool has_window() const = 0;
    // Out of fullscreen, inner size w x h and outer position (x, y) in physical pixels.
    virtual void place_window(const MonitorGeometry& geometry) = 0;
    // Carried out (window::snap_fullscreen) and cleared before the next frame.
    virtual void request_fullscreen_snap(std::int32_t x, std::int32_t y) = 0;
    virtual void set_balloon_radii(std::uint64_t rx, std::uint64_t ry) = 0;
    virtual void update_days_counter() = 0;
    virtual AudioShared& audio() = 0;
    virtual void request_backdrops() = 0;
    // Replaces the notice on show.
    virtual void show_notice(std::string text, std::chrono::milliseconds duration) = 0;
};

inline constexpr std::string_view BROKEN_CONFIG_NOTICE = "CONFIG ERROR - OLD VALUES KEPT";

// Called once per frame: without a watch, or without a waiting notice, nothing happens
// (one non-blocking check). Otherwise the file is re-read and applied, or, when it no
// longer reads, the notice "CONFIG ERROR - OLD VALUES KEPT" shows for 3 seconds and
// nothing else changes.
void reload_config(ReloadTarget& app, ConfigWatch* watch);

}  // namespace zembrio
