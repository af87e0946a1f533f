#include "src/host/config_watch.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "core/config_repair.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/numeric.hpp"
#include "src/config/config_files.hpp"
#include "src/host/folders.hpp"
#include "src/store/files.hpp"
#include "src/thread_name.hpp"

namespace zembrio {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace config_watch {

Received receive_for(Receiver<FolderEvent>& events, milliseconds wait) {
    if (auto event = events.recv_for(wait)) return {std::move(event), false};
    return {std::nullopt, events.disconnected()};
}

void run(const Receive& receive, Sender<ReloadNotice>& reload, const fs::path& path,
         const std::atomic<bool>& stop, const Clock& clock) {
    if (stop) return;
    const fs::path name = path.filename();
    std::optional<steady_clock::time_point> pending;
    for (;;) {
        milliseconds wait = IDLE_POLL;
        if (pending) {
            const auto now = clock();
            if (now < *pending) {
                wait = QUIET_PERIOD;
            } else {
                const auto left = std::chrono::ceil<milliseconds>(QUIET_PERIOD - (now - *pending));
                wait = std::max(left, SHORTEST_WAIT);
            }
        }
        const auto got = receive(wait);
        if (got.closed) return;
        if (got.event) {
            if (const auto* change = std::get_if<FolderChange>(&*got.event);
                change && change->kind != ChangeKind::Other &&
                std::any_of(change->paths.begin(), change->paths.end(),
                            [&](const fs::path& p) { return p.filename().native() == name.native(); })) {
                pending = clock();
            }
        }
        if (pending && clock() - *pending >= QUIET_PERIOD) {
            if (!reload.send(ReloadNotice{path})) return;
            pending.reset();
        }
        if (stop) return;
    }
}

}  // namespace config_watch

std::string ConfigWatchError::text() const {
    switch (kind) {
        case Kind::Create:
            return format("could not create the config watcher: {}", detail);
        case Kind::Start:
            return format("could not start the config watcher: {}", detail);
        case Kind::NoParent:
            return format("the config file {} has no parent directory to watch", detail);
    }
    return detail;
}

ConfigWatch::ConfigWatch(std::unique_ptr<FolderWatcher> watcher, Receiver<config_watch::ReloadNotice> notices,
                         std::shared_ptr<std::atomic<bool>> stop, std::thread thread)
    : watcher_(std::move(watcher)),
      notices_(std::move(notices)),
      stop_(std::move(stop)),
      thread_(std::move(thread)) {}

ConfigWatch::~ConfigWatch() {
    *stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (watcher_) watcher_->stop();
    watcher_.reset();
    notices_.reset();
}

std::expected<std::unique_ptr<ConfigWatch>, ConfigWatchError> start_config_watch_at(
    const fs::path& config_file, const FolderWatcherFactory& factory, const config_watch::Clock& clock) {
    const fs::path parent = config_file.parent_path();
    if (parent.empty())
        return std::unexpected(
            ConfigWatchError{ConfigWatchError::Kind::NoParent, store::path_text(config_file)});
    if (!factory)
        return std::unexpected(ConfigWatchError{ConfigWatchError::Kind::Create, "no folder watcher"});
    auto [event_tx, event_rx] = make_channel<FolderEvent>();
    std::unique_ptr<FolderWatcher> watcher = factory(std::move(event_tx));
    if (!watcher)
        return std::unexpected(
            ConfigWatchError{ConfigWatchError::Kind::Create, "no folder watcher on this system"});
    if (auto watching = watcher->watch(parent, false); !watching)
        return std::unexpected(ConfigWatchError{ConfigWatchError::Kind::Create, watching.error()});
    auto [notice_tx, notice_rx] = make_channel<config_watch::ReloadNotice>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const config_watch::Clock now = clock ? clock : config_watch::Clock([] { return steady_clock::now(); });
    std::thread thread;
    try {
        thread = std::thread(
            [events = std::move(event_rx), notices = std::move(notice_tx), stop, config_file, now]() mutable {
                name_current_thread("zembrio-config-watch");
                config_watch::run([&](milliseconds wait) { return config_watch::receive_for(events, wait); },
                                  notices, config_file, *stop, now);
            });
    } catch (const std::system_error& e) {
        return std::unexpected(ConfigWatchError{ConfigWatchError::Kind::Start, e.what()});
    }
    return std::make_unique<ConfigWatch>(std::move(watcher), std::move(notice_rx), std::move(stop),
                                         std::move(thread));
}

std::unique_ptr<ConfigWatch> start_config_watch(const FolderWatcherFactory& factory) {
    auto folder = host::config_dir();
    if (!folder) {
        trace::info(format("popup.config-watch error: {}", folder.error().text()));
        return nullptr;
    }
    auto watch = start_config_watch_at(*folder / "config.toml", factory);
    if (!watch) {
        trace::info(format("popup.config-watch error: {}", watch.error().text()));
        return nullptr;
    }
    return std::move(*watch);
}

void reload_config(ReloadTarget& app, ConfigWatch* watch) {
    if (!watch) return;
    bool any = false;
    while (watch->notices().try_recv()) any = true;
    if (!any) return;

    auto folder = host::config_dir();
    if (!folder) {
        trace::info(format("config.reload: cannot locate the file: {}", folder.error().text()));
        return;
    }
    auto read = config_edit::load_file(*folder / "config.toml");
    if (!read) {
        trace::info("config.reload: broken config, keeping the old values");
        app.show_notice(std::string(BROKEN_CONFIG_NOTICE), std::chrono::seconds(3));
        return;
    }
    Config config = Config::repair_quiet(std::move(*read));

    const MonitorChoice old_monitor = app.config().monitor;
    app.set_config(config);
    app.reload_drawn_assets(config);
    if (config.monitor != old_monitor) {
        auto geometry = app.probe_monitor(config.monitor);
        if (!geometry) {
            trace::info(format("config.reload: cannot resolve the monitor: {}", geometry.error()));
        } else {
            app.set_monitor_geometry(*geometry);
            app.apply_grid(grid_size_for(geometry->w, geometry->h, config.max_cols));
            if (app.has_window()) {
                app.place_window(*geometry);
                app.request_fullscreen_snap(geometry->x, geometry->y);
            }
        }
    }
    const BalloonRadii radii = balloon_radii(app.grid(), config.balloons);
    app.set_balloon_radii(static_cast<std::uint64_t>(radii.rx), static_cast<std::uint64_t>(radii.ry));
    app.update_days_counter();
    AudioShared& audio = app.audio();
    audio.volume = std::isfinite(config.audio.volume) ? std::clamp(config.audio.volume, 0.0f, 1.0f) : 0.0f;
    audio.muted = config.audio.muted;
    audio.waveform = parse_waveform(config.audio.waveform).value_or(Waveform::Triangle);
    app.request_backdrops();
    trace::info("config.reload applied");
}

}  // namespace zembrio
