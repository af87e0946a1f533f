// The parade window's state (PopupApp), its event handler and its frame. Everything here runs
// on the process's main thread; the GPU initialisation thread, the shot worker and the audio
// thread reach it only through channels and the audio handle.
#include "src/popup/popup.hpp"

#include "src/platform/win32.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>
#include <thread>
#include <utility>
#include <variant>

#include "core/font.hpp"
#include "core/popup/grid_size.hpp"
#include "core/popup/input.hpp"
#include "core/popup/notice.hpp"
#include "core/popup/pacing.hpp"
#include "core/scene.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/numeric.hpp"
#include "core/util/overloaded.hpp"
#include "core/util/text.hpp"
#include "core/util/unicode_case.hpp"
#include "src/assets/workers.hpp"
#include "src/audio/audio.hpp"
#include "src/balloons/balloon_loader.hpp"
#include "src/balloons/balloon_watch.hpp"
#include "src/channel.hpp"
#include "src/daemon/child_command.hpp"
#include "src/host/asset_folders.hpp"
#include "src/host/config_load.hpp"
#include "src/host/config_watch.hpp"
#include "src/host/folders.hpp"
#include "src/store/stats_store.hpp"
#include "src/platform/clipboard.hpp"
#include "src/platform/daemon.hpp"
#include "src/platform/folder_watcher_win32.hpp"
#include "src/platform/gpu.hpp"
#include "src/platform/monitor.hpp"
#include "src/platform/process.hpp"
#include "src/platform/system_error.hpp"
#include "src/platform/wasapi_win32.hpp"
#include "src/platform/wide.hpp"
#include "src/platform/window.hpp"
#include "src/platform/window_util.hpp"
#include "src/popup/parade_assets.hpp"

namespace zembrio::popup {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kNoticeLife = 3s;
constexpr auto kNoDaemonNoticeLife = 30s;
constexpr auto kProbePeriod = 250ms;
// Presents of the black frame before the first parade frame: under wine the swap chain's
// second present waits until 100-200 ms after the first, which would otherwise skip the
// parade's first frames.
constexpr int kWarmUpPresents = 2;
constexpr auto kSkipWindow = 10s;
// How long the window waits for the device asked for at start-up.
constexpr auto kDeviceWait = 5s;
constexpr std::string_view kDegradedNotice = "NO GPU - PRESS ESC TO EXIT";

// Whole seconds since 1970 by the system clock; a clock set before 1970 counts as 0.
std::int64_t unix_seconds_now() {
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return std::max<std::int64_t>(since.count(), 0);
}

std::filesystem::path balloons_folder() {
    auto folder = host::balloons_dir();
    if (!folder) {
        trace::info(format("popup.balloons error: {}", folder.error().text()));
        return {};
    }
    return *folder;
}

std::string shortest(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return spawn::format_scale(v);
}

struct Pending {
    Receiver<gpu::GpuInit> receiver;
    std::optional<gpu::GpuInit> arrived;  // received before the window was made
};
struct Ready {
    gpu::BlitRenderer renderer;
};
struct Degraded {};
using GpuState = std::variant<Pending, Ready, Degraded>;

struct ShotLink {
    std::optional<Sender<clipboard::ShotRequest>> requests;
    Receiver<clipboard::ShotAnswer> answers;
};

struct ChildProbe {
    Clock::time_point at;
    bool help = false;
    bool editor = false;
};

using BackdropLink = WorkerLink<BackdropRequest, BackdropReply>;
using AssetsLink = WorkerLink<AssetsRequest, AssetsReply>;

struct LoaderLink {
    balloon_loader::Link link;
    std::unordered_set<std::string> in_flight;
};

// The threads a parade starts before its state is built.
struct Workers {
    std::optional<LoaderLink> loader;
    BackdropLink backdrops;
    AssetsLink assets;
    std::optional<ShotLink> shot;
};

class PopupApp final : public ReloadTarget {
  public:
    PopupApp(const Config& config, const MonitorGeometry& target, Workers workers, AudioHandle audio,
             Receiver<gpu::GpuInit> gpu, Clock::time_point start)
        : config_(config),
          loader_(std::move(workers.loader)),
          gpu_(Pending{std::move(gpu), std::nullopt}),
          backdrops_(std::move(workers.backdrops)),
          assets_(std::move(workers.assets)),
          shot_(std::move(workers.shot)),
          audio_(std::move(audio)),
          target_(target),
          pacer_(start) {}

    // In the order the parade's state goes at exit: the presenter before the window, the
    // balloons watcher (joined), the loader, the configuration watcher (joined), the other
    // workers' links, then the audio thread last.
    void release() {
        trace_skipped_frames();
        gpu_ = Degraded{};
        scene_.reset();
        font_.reset();
        watcher_.reset();
        loader_.reset();
        config_watch_.reset();
        backdrops_.reset();
        assets_.reset();
        shot_.reset();
        audio_.shutdown();
    }

    void handle(platform::EventLoop& loop, const platform::Event& event);

    // What the live reload reads and changes.
    const Config& config() const override { return config_; }
    void set_config(Config config) override { config_ = std::move(config); }
    void reload_drawn_assets(const Config& config) override;
    std::expected<MonitorGeometry, std::string> probe_monitor(MonitorChoice choice) override {
        return monitor::probe(choice);
    }
    void set_monitor_geometry(const MonitorGeometry& geometry) override { target_ = geometry; }
    GridSize grid() const override { return grid_; }
    void apply_grid(const GridSize& grid) override;
    bool has_window() const override { return window_ != nullptr; }
    void place_window(const MonitorGeometry& geometry) override;
    void request_fullscreen_snap(std::int32_t x, std::int32_t y) override { resnap_ = std::pair{x, y}; }
    void set_balloon_radii(std::uint64_t rx, std::uint64_t ry) override {
        constexpr std::uint64_t top = std::numeric_limits<std::int64_t>::max();
        set_balloon_radii(BalloonRadii{static_cast<std::int64_t>(std::min(rx, top)),
                                       static_cast<std::int64_t>(std::min(ry, top))});
    }
    void update_days_counter() override;
    AudioShared& audio() override { return audio_.settings(); }
    void request_backdrops() override;
    void show_notice(std::string text, std::chrono::milliseconds duration) override {
        set_notice(std::move(text), duration);
    }

  private:
    void resumed(platform::EventLoop& loop);
    void close(platform::EventLoop& loop);
    void key(platform::EventLoop& loop, const platform::event::Key& key);
    void redraw(platform::EventLoop& loop);
    void frame(platform::EventLoop& loop);
    void gpu_step(platform::EventLoop& loop);
    void drain_workers();
    void take_assets_reply();
    void enter_degraded(const std::string& reason);
    void present();
    bool warm_up_present(gpu::BlitRenderer& renderer);
    void finish_warm_up();
    void trace_skipped_frames() const;
    void build_scene(const GridSize& grid);
    void set_balloon_radii(BalloonRadii radii);
    void set_notice(std::string text, Clock::duration life = kNoticeLife, bool reminder = false);
    void submit_balloon_name();
    // `at_start`: the art was in the balloons folder when the parade opened.
    void apply_balloon_result(std::optional<Sprite> sprite, std::string text, bool at_start = false);
    void start_balloon_watch();
    void count_parade();
    void open_folder();
    void shot();
    void open_child(std::string_view verb, std::string_view class_name, bool help);

    // Declared in release order (see release()).
    Config config_;
    platform::Window* window_ = nullptr;
    std::optional<Scene> scene_;
    std::optional<Font> font_;
    std::optional<BalloonWatchLink> watcher_;
    std::optional<LoaderLink> loader_;
    GpuState gpu_{Degraded{}};
    InputLine input_;
    std::optional<HudMessage> notice_;
    std::unique_ptr<ConfigWatch> config_watch_;
    std::optional<BackdropLink> backdrops_;
    std::optional<AssetsLink> assets_;
    std::optional<ShotLink> shot_;
    AudioHandle audio_;
    MonitorGeometry target_;
    FramePacer pacer_;
    std::optional<ChildProbe> probe_;
    Clock::time_point probe_started_{};
    std::optional<std::pair<std::int32_t, std::int32_t>> resnap_;
    std::uint64_t backdrop_generation_ = 0;
    std::uint64_t assets_generation_ = 0;
    BalloonRadii radii_{};
    std::optional<Stats> stats_;  // this parade's record, once counted
    GridSize grid_{};
    std::int64_t pointer_x_ = 0;
    std::int64_t pointer_y_ = 0;
    platform::Modifiers modifiers_{};
    bool exiting_ = false;
    bool hud_dirty_ = true;
    bool assets_worker_gone_ = false;
    bool first_frame_ = false;
    // Warm-up presents still to make before the first parade frame, and their record.
    int warm_ups_left_ = 0;
    Clock::time_point warm_up_start_{};
    Clock::duration warm_up_longest_{};
    // The pacer's skip count when the first frame showed, and 10 s later.
    Clock::time_point first_frame_at_{};
    std::uint64_t skipped_before_first_ = 0;
    std::optional<std::uint64_t> skipped_first_window_;
};

void PopupApp::handle(platform::EventLoop& loop, const platform::Event& event) {
    using namespace platform::event;
    std::visit(Overloaded{
                   [&](const Resumed&) { resumed(loop); },
                   [&](const Resized& r) {
                       const std::uint32_t w = std::max<std::uint32_t>(r.width, 1);
                       const std::uint32_t h = std::max<std::uint32_t>(r.height, 1);
                       if (auto* ready = std::get_if<Ready>(&gpu_)) {
                           if (auto resized = ready->renderer.resize(w, h); !resized)
                               trace::info(format("popup.draw error: {}", resized.error().to_string()));
                       }
                       const GridSize grid = grid_size_for(w, h, config_.max_cols);
                       apply_grid(grid);
                       set_balloon_radii(balloon_radii(grid, config_.balloons));
                   },
                   [&](const CloseRequested&) { close(loop); },
                   [&](const Key& k) {
                       if (k.pressed) key(loop, k);
                   },
                   [&](const ModifiersChanged& m) { modifiers_ = m.modifiers; },
                   [&](const PointerMoved& p) {
                       pointer_x_ = saturating_cast<std::int64_t>(p.x);
                       pointer_y_ = saturating_cast<std::int64_t>(p.y);
                   },
                   [&](const MouseButton& b) {
                       if (!b.pressed || b.button != Button::Left || !scene_ || grid_.cell_w == 0 || grid_.cell_h == 0)
                           return;
                       const auto hit = scene_->hit_test(pointer_x_ / grid_.cell_w, pointer_y_ / grid_.cell_h);
                       if (hit) scene_->poke_duck(*hit, modifiers_.shift);
                   },
                   [&](const Wheel&) {},
                   [&](const RedrawRequested&) { redraw(loop); },
                   [&](const AboutToWait&) {
                       if (exiting_) {
                           loop.exit();
                           return;
                       }
                       if (window_ != nullptr) redraw(loop);
                   },
               },
               event);
}

void PopupApp::resumed(platform::EventLoop& loop) {
    if (window_ != nullptr) return;
    // Under wine, Direct3D at work on another thread (even loading its libraries) while this
    // thread makes its window stalls both for over 30 s; one after the other is safe. The
    // device asked for at start-up is awaited first, since it costs more than the window.
    if (auto* pending = std::get_if<Pending>(&gpu_)) {
        pending->arrived = pending->receiver.recv_for(kDeviceWait);
        if (!pending->arrived && !pending->receiver.disconnected())
            trace::info("popup.gpu still starting, the window goes first");
    }
    platform::WindowAttributes attributes;
    attributes.class_name = L"ZEmbrioPopup";
    attributes.title = L"ZEmbrio - parade";
    attributes.x = target_.x;
    attributes.y = target_.y;
    attributes.width = target_.w;
    attributes.height = target_.h;
    attributes.topmost = true;
    auto created = loop.create_window(attributes);
    if (!created) {
        trace::info(format("popup.window error: {}", created.error()));
        exiting_ = true;
        loop.exit();
        return;
    }
    platform::Window& window = **created;
    trace::info("popup.window-created");
    if (auto black = window::paint_class_black(window.hwnd()); !black)
        trace::info(format("popup.paint-black error: {}", black.error()));
    window::snap_fullscreen(window, target_.x, target_.y);
    window.set_visible(true);
    trace::info("popup.shown-black");
    window::set_borderless_style(window.hwnd(), false);
    trace::info("popup.borderless-enforced");
    window::bring_to_front(window.hwnd(), true);
    window_ = &window;
    // A device that came before the window gets its presenter and first black present now,
    // so the wait that present starts overlaps the scene's set-up.
    if (auto* pending = std::get_if<Pending>(&gpu_); pending != nullptr && pending->arrived) gpu_step(loop);

    const GridSize grid = grid_size_for(target_.w, target_.h, config_.max_cols);
    grid_ = grid;
    build_scene(grid);
    reload_drawn_assets(config_);
    request_backdrops();
    if (auto font = Font::create(grid.cell_w, grid.cell_h)) {
        font_ = std::move(*font);
    } else {
        trace::info(format("popup.font error: {}", font.error().to_string()));
    }
    radii_ = balloon_radii(grid, config_.balloons);
    start_balloon_watch();
    config_watch_ = start_config_watch(platform::make_folder_watcher);
    count_parade();
    if (!daemon::is_running())
        set_notice("NO DAEMON: RUN ZEMBRIO INSTALL AND ZEMBRIO START FOR THE HOTKEY", kNoDaemonNoticeLife, true);
    pacer_.restart(Clock::now());
    loop.wait_until(Clock::now());
}

void PopupApp::close(platform::EventLoop& loop) {
    trace::info(format("popup.audio: device={}", audio_.device_open() ? "yes" : "no"));
    exiting_ = true;
    loop.exit();
}

void PopupApp::key(platform::EventLoop& loop, const platform::event::Key& k) {
    KeyPress press{k.named, k.character, k.text, modifiers_.control_alone()};
    switch (decide_key(press)) {
        case KeyAction::Exit: close(loop); return;
        case KeyAction::OpenFolder: open_folder(); return;
        case KeyAction::Shot: shot(); return;
        case KeyAction::Help: open_child("help", "ZEmbrioHelp", true); return;
        case KeyAction::Editor: open_child("editor", "ZEmbrioEditor", false); return;
        case KeyAction::InputLine: break;
    }
    std::optional<std::string_view> text;
    if (k.text) text = *k.text;
    switch (input_.handle_key(k.named, text)) {
        case InputOutcome::Submit: submit_balloon_name(); break;
        case InputOutcome::Changed: hud_dirty_ = true; break;
        case InputOutcome::Unchanged: break;
    }
}

void PopupApp::set_notice(std::string text, Clock::duration life, bool reminder) {
    notice_ = HudMessage{std::move(text), Clock::now(), life, reminder};
    hud_dirty_ = true;
}

void PopupApp::submit_balloon_name() {
    const std::string name(text::trim(input_.text));
    input_.text.clear();
    hud_dirty_ = true;
    if (name.empty()) {
        set_notice("TYPE A NAME FIRST");
        return;
    }
    const std::filesystem::path folder = balloons_folder();
    if (!loader_) {
        set_notice("THE BALLOON LOADER IS NOT RUNNING");
        return;
    }
    if (loader_->in_flight.contains(name)) {
        set_notice(format("ALREADY LOADING {}", text::to_upper(name)));
        return;
    }
    loader_->in_flight.insert(name);
    if (!loader_->link.requests.send(BalloonRequest{name, folder, static_cast<std::uint64_t>(radii_.rx),
                                                    static_cast<std::uint64_t>(radii_.ry)})) {
        loader_->in_flight.erase(name);
        set_notice("THE BALLOON LOADER IS NOT RUNNING");
        return;
    }
    set_notice(format("LOADING {}", text::to_upper(name)));
}

void PopupApp::apply_balloon_result(std::optional<Sprite> sprite, std::string text, bool at_start) {
    if (scene_ && sprite) scene_->add_balloon(std::move(*sprite));
    if (at_start && !start_art_notice_shows(notice_, Clock::now())) return;
    set_notice(std::move(text));
}

void PopupApp::start_balloon_watch() {
    const std::filesystem::path folder = balloons_folder();
    if (folder.empty()) {
        trace::info(format("popup.watcher error: {}", WatchError{WatchError::Io{"no balloons folder"}}.to_string()));
        return;
    }
    auto link = BalloonWatchLink::start(folder, platform::make_folder_watcher,
                                        Radii{static_cast<std::uint64_t>(radii_.rx), static_cast<std::uint64_t>(radii_.ry)});
    if (!link) {
        trace::info(format("popup.watcher error: {}", link.error().to_string()));
        return;
    }
    watcher_.emplace(std::move(*link));
}

void PopupApp::open_folder() {
    const std::filesystem::path folder = balloons_folder();
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
        set_notice(format("FOLDER MISSING: {}", platform::wide_to_utf8_lossy(folder.native())));
        return;
    }
    // The file manager by its full path in the Windows folder, never by a search.
    std::wstring windows(MAX_PATH, L'\0');
    const UINT n = GetWindowsDirectoryW(windows.data(), static_cast<UINT>(windows.size()));
    if (n == 0 || n >= windows.size()) {
        set_notice(format("CANNOT OPEN FOLDER: {}", platform::last_error_text()));
        return;
    }
    windows.resize(n);
    const std::wstring explorer = windows + L"\\explorer.exe";
    std::wstring command = spawn::command_line(explorer, {folder.native()});
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(explorer.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        set_notice(format("CANNOT OPEN FOLDER: {}", platform::last_error_text()));
        return;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    set_notice("OPENED THE BALLOONS FOLDER");
}

void PopupApp::shot() {
    clipboard::ShotRequest request;
    if (auto* ready = std::get_if<Ready>(&gpu_)) {
        const Pixmap& staging = ready->renderer.staging();
        request.pixels = staging.data;
        request.width = staging.width;
        request.height = staging.height;
    } else if (!scene_) {
        set_notice("COPY FAILED: no scene");
        return;
    } else if (!font_) {
        set_notice("COPY FAILED: no font");
        return;
    } else {
        Pixmap frame(static_cast<std::uint32_t>(grid_.cols * grid_.cell_w),
                     static_cast<std::uint32_t>(grid_.rows * grid_.cell_h));
        scene_->render_to_pixmap(*font_, frame);
        request.width = frame.width;
        request.height = frame.height;
        request.pixels = std::move(frame.data);
    }
    auto dir = host::config_dir();
    if (!dir) {
        set_notice(format("COPY FAILED: {}", dir.error().text()));
        return;
    }
    request.target = *dir / L"last_shot.png";
    if (!shot_ || !shot_->requests || !shot_->requests->send(std::move(request))) {
        if (shot_) shot_->requests.reset();
        set_notice("COPY FAILED: the shot worker is gone");
        return;
    }
    set_notice("COPYING");
}

void PopupApp::open_child(std::string_view verb, std::string_view class_name, bool help) {
    std::string text;
    if (window::class_exists(class_name)) {
        text = help ? "HELP ALREADY OPEN" : "EDITOR ALREADY OPEN";
    } else {
        auto exe = spawn::current_exe();
        if (!exe) {
            set_notice(spawn::current_exe_error(exe.error()));
            return;
        }
        auto child = spawn::start_detached(*exe, spawn::window_args(verb, target_));
        if (!child) {
            set_notice(format("{} spawn: {}", verb, child.error()));
            return;
        }
        spawn::reap_child(std::move(*child));
        trace::info(help ? "popup.help_spawned" : "popup.editor_spawned");
        text = help ? "OPENED HELP" : "OPENED EDITOR";
    }
    // Watched from now (even a child that is slow to show its window, for up to 5 s), and the
    // parade steps down so that the child is not hidden behind it.
    if (!probe_) {
        probe_ = ChildProbe{Clock::now(), help, !help};
        if (window_ != nullptr) window_->set_topmost(false);
    } else {
        (help ? probe_->help : probe_->editor) = true;
    }
    probe_started_ = Clock::now();
    set_notice(text);
}

void PopupApp::build_scene(const GridSize& grid) {
    scene_.emplace(config_, grid.cols, grid.rows, grid.cell_w, grid.cell_h, AssetFolders{}, host::scene_art_source());
}

void PopupApp::apply_grid(const GridSize& grid) {
    if (grid == grid_) return;
    grid_ = grid;
    const bool built = !scene_;
    if (built) {
        build_scene(grid);
        reload_drawn_assets(config_);
    } else {
        scene_->resize(grid.cols, grid.rows, grid.cell_w, grid.cell_h);
    }
    if (auto font = Font::create(grid.cell_w, grid.cell_h)) {
        font_ = std::move(*font);
    } else {
        font_.reset();
        trace::info(format("popup.font error: {}", font.error().to_string()));
    }
    hud_dirty_ = true;
    if (built) request_backdrops();
}

void PopupApp::set_balloon_radii(BalloonRadii radii) {
    if (radii == radii_) return;
    radii_ = radii;
    if (watcher_) watcher_->set_radii(Radii{static_cast<std::uint64_t>(radii.rx), static_cast<std::uint64_t>(radii.ry)});
    trace::info(format("popup.radii rx={} ry={}", radii.rx, radii.ry));
}

void PopupApp::update_days_counter() {
    if (!scene_) return;
    if (!config_.stats.show_days) {
        scene_->stats_text.reset();
        return;
    }
    scene_->stats_text = stats::days_counter_text(stats_ ? &*stats_ : nullptr, unix_seconds_now());
}

void PopupApp::count_parade() {
    auto folder = host::config_dir();
    if (!folder) {
        trace::info(format("popup.stats error: {}", folder.error().text()));
        update_days_counter();
        return;
    }
    const auto defs = stats::load_achievements(*folder / "achievements.toml");
    auto counted = stats::count_parade(*folder / "stats.json", stats::format_day(unix_seconds_now()), defs);
    if (!counted) {
        // The file is left as it is for a later parade to count on.
        trace::info(format("popup.stats not counted: {}", counted.error().message()));
        update_days_counter();
        return;
    }
    for (const std::string& name : counted->earned) {
        trace::info(format("popup.stats earned {}", name));
        set_notice(format("ACHIEVEMENT - {}", text::to_upper(name)));
    }
    if (counted->unsaved) trace::info(format("popup.stats error: {}", counted->unsaved->message()));
    trace::info(format("popup.stats counted {} parades", counted->stats.parades));
    stats_ = std::move(counted->stats);
    update_days_counter();
}

void PopupApp::request_backdrops() {
    ++backdrop_generation_;
    if (backdrops_) (void)backdrops_->requests.send(BackdropRequest{backdrop_generation_, config_.backdrop});
}

void PopupApp::reload_drawn_assets(const Config& config) {
    AssetFolders folders = host::asset_folders(config);
    ++assets_generation_;
    if (!assets_worker_gone_ && assets_ &&
        assets_->requests.send(AssetsRequest{config, assets_generation_, folders}))
        return;
    trace::warn("assets: the worker is gone, loading on this thread");
    assets_worker_gone_ = true;
    if (scene_) scene_->apply_config(config, folders);
}

void PopupApp::place_window(const MonitorGeometry& geometry) {
    if (window_ == nullptr) return;
    // Out of fullscreen first, so that the snap that follows lands on the new display.
    SetWindowPos(window_->hwnd(), nullptr, geometry.x, geometry.y, static_cast<int>(geometry.w),
                 static_cast<int>(geometry.h), SWP_NOZORDER | SWP_NOACTIVATE);
}

void PopupApp::redraw(platform::EventLoop& loop) {
    if (auto point = std::exchange(resnap_, std::nullopt); point && window_ != nullptr)
        window::snap_fullscreen(*window_, point->first, point->second);
    frame(loop);
    if (!exiting_) loop.wait_until(pacer_.deadline());
}

void PopupApp::enter_degraded(const std::string& reason) {
    trace::info(reason);
    const bool was_degraded = std::holds_alternative<Degraded>(gpu_);
    gpu_ = Degraded{};
    if (window_ != nullptr) window::set_gpu_unavailable_title(window_->hwnd());
    set_notice(std::string(kDegradedNotice));
    if (was_degraded) return;
    // Modal: the event loop queues what arrives meanwhile and delivers it afterwards. Owned
    // by the parade, so a click on the parade cannot bury it, and ESC ends both.
    const std::wstring text = platform::utf8_to_wide(
        format("The parade could not start its renderer:\n{}\n\nThe window stays black. Press ESC (or Alt+F4) to "
               "close it.",
               reason));
    window::owned_message_box(window_ != nullptr ? window_->hwnd() : nullptr, text,
                              L"ZEmbrio \u2014 the parade cannot render");
}

void PopupApp::gpu_step(platform::EventLoop&) {
    auto* pending = std::get_if<Pending>(&gpu_);
    if (pending == nullptr) return;
    auto received = pending->arrived ? std::exchange(pending->arrived, std::nullopt) : pending->receiver.try_recv();
    if (!received) {
        if (pending->receiver.disconnected()) enter_degraded("popup.gpu init unavailable, degraded");
        return;
    }
    gpu::GpuInit init = std::move(*received);
    gpu_ = Degraded{};
    trace::info("popup.device-ready");
    if (window_ == nullptr) {
        enter_degraded("popup.gpu window gone, degraded");
        return;
    }
    const auto [w, h] = window_->inner_size();
    auto renderer = gpu::BlitRenderer::create(std::move(init), window_->hwnd(), w, h);
    if (!renderer) {
        enter_degraded(format("popup.renderer error, degraded: {}", renderer.error().to_string()));
        return;
    }
    trace::info("popup.renderer-ready");
    // The first black present now; the wait it starts passes while the caller goes on.
    warm_ups_left_ = kWarmUpPresents;
    warm_up_start_ = Clock::now();
    warm_up_longest_ = {};
    if (!warm_up_present(*renderer)) warm_ups_left_ = 0;
    gpu_ = Ready{std::move(*renderer)};
}

bool PopupApp::warm_up_present(gpu::BlitRenderer& renderer) {
    // The staging pixels are still all zero: black, as the window already shows.
    const auto t = Clock::now();
    if (auto drawn = renderer.draw(); !drawn) {
        trace::info(format("popup.draw error: {}", drawn.error().to_string()));
        return false;
    }
    warm_up_longest_ = std::max(warm_up_longest_, Clock::now() - t);
    --warm_ups_left_;
    return true;
}

void PopupApp::finish_warm_up() {
    auto* ready = std::get_if<Ready>(&gpu_);
    if (ready == nullptr || warm_ups_left_ <= 0) return;
    while (warm_ups_left_ > 0) {
        if (!warm_up_present(ready->renderer)) {
            warm_ups_left_ = 0;
            break;
        }
    }
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    trace::info(format("popup.warm-up {} presents in {} ms, longest {} ms", kWarmUpPresents,
                       ms(Clock::now() - warm_up_start_), ms(warm_up_longest_)));
    // The frame that follows is due at once and the warm-up counts as no skipped frame.
    pacer_.restart_grid(Clock::now());
}

void PopupApp::trace_skipped_frames() const {
    if (!first_frame_) return;
    const std::uint64_t since_first = pacer_.skipped() - skipped_before_first_;
    const std::uint64_t first_window = skipped_first_window_.value_or(since_first);
    trace::info(format("popup.skipped-frames {} in the first 10 s, {} after", first_window, since_first - first_window));
}

void PopupApp::drain_workers() {
    if (watcher_) {
        for (WatchResult& result : watcher_->drain()) {
            if (auto* sprite = std::get_if<Sprite>(&result.result)) {
                apply_balloon_result(std::move(*sprite), format("ADDED {}", text::to_upper(result.name)),
                                     result.found_at_start);
            } else {
                apply_balloon_result(std::nullopt,
                                     format("CANNOT LOAD {}: {}", text::to_upper(result.name),
                                            std::get<std::string>(result.result)),
                                     result.found_at_start);
            }
        }
    }
    if (loader_) {
        std::vector<BalloonReply> replies = loader_->link.replies.drain();
        for (const BalloonReply& reply : replies) loader_->in_flight.erase(reply.name);
        for (BalloonReply& reply : replies) {
            // Made for radii the parade no longer has: the name may simply be asked again.
            if (reply.rx != static_cast<std::uint64_t>(radii_.rx) || reply.ry != static_cast<std::uint64_t>(radii_.ry))
                continue;
            if (auto* sprite = std::get_if<Sprite>(&reply.result)) {
                apply_balloon_result(std::move(*sprite), format("ADDED {}", text::to_upper(reply.name)));
            } else {
                apply_balloon_result(std::nullopt, std::move(std::get<std::string>(reply.result)));
            }
        }
    }
    if (backdrops_) {
        if (auto reply = backdrops_->replies.try_recv(); reply && reply->generation == backdrop_generation_ && scene_)
            scene_->set_backdrops(std::move(reply->tiles));
    }
}

void PopupApp::take_assets_reply() {
    if (assets_worker_gone_ || !assets_) return;
    auto reply = assets_->replies.try_recv();
    if (!reply) {
        if (!assets_->replies.disconnected()) return;
        // The worker is gone: the art of the configuration in force comes from disk here.
        assets_worker_gone_ = true;
        const Config config = config_;
        if (scene_) scene_->apply_config(config, host::asset_folders(config));
        return;
    }
    if (reply->generation != assets_generation_ || !scene_) return;
    apply_assets_reply(*scene_, *reply, host::asset_folders(reply->configuration));
}

void PopupApp::frame(platform::EventLoop& loop) {
    if (exiting_) return;
    // Polled on every wake while the device is awaited, so that the presenter is built (and
    // its frame made due) as soon as the device arrives, not on the next tick.
    gpu_step(loop);
    finish_warm_up();
    const auto now = Clock::now();
    const auto dt = pacer_.begin_frame(now, config_.fps_cap);
    if (!dt) return;
    if (first_frame_ && !skipped_first_window_ && now - first_frame_at_ >= kSkipWindow)
        skipped_first_window_ = pacer_.skipped() - skipped_before_first_;
    drain_workers();
    reload_config(*this, config_watch_.get());
    take_assets_reply();

    if (shot_) {
        while (auto answer = shot_->answers.try_recv())
            set_notice(*answer ? format("COPY FAILED: {}", **answer) : std::string("COPIED"));
    }

    if (probe_ && now - probe_->at >= kProbePeriod) {
        // A child stays watched for 5 s even before its window shows, so a slow start is
        // not mistaken for a closed window.
        const bool grace = now - probe_started_ < 5s;
        probe_->help = probe_->help && (grace || window::class_exists("ZEmbrioHelp"));
        probe_->editor = probe_->editor && (grace || window::class_exists("ZEmbrioEditor"));
        if (probe_->help || probe_->editor) {
            probe_->at = now;
        } else {
            probe_.reset();
            if (window_ != nullptr) window_->set_topmost(true);
        }
    }

    if (notice_ && notice_->expired(now)) {
        notice_.reset();
        hud_dirty_ = true;
    }
    if (hud_dirty_) {
        hud_dirty_ = false;
        std::optional<std::string> notice;
        if (notice_) notice = notice_->text;
        if (scene_) scene_->input_line = input_line_text(input_, notice);
    }
    if (scene_) {
        scene_->tick(scene_step(*dt));
        for (const AudioEvent& e : scene_->pending_audio) audio_.push(e);
        scene_->pending_audio.clear();
    }
    present();
    if (window_ != nullptr) window_->request_redraw();
}

void PopupApp::present() {
    auto* ready = std::get_if<Ready>(&gpu_);
    if (ready == nullptr || !font_ || !scene_) return;
    auto acquired = ready->renderer.acquire();
    if (!acquired) {
        trace::info(format("popup.draw error: {}", acquired.error().to_string()));
        return;
    }
    if (*acquired) {
        scene_->render_to_pixmap(*font_, ready->renderer.staging());
        if (auto drawn = ready->renderer.draw(); !drawn) {
            trace::info(format("popup.draw error: {}", drawn.error().to_string()));
            return;
        }
    }
    if (!first_frame_) {
        first_frame_ = true;
        first_frame_at_ = Clock::now();
        skipped_before_first_ = pacer_.skipped();
        trace::info("popup.first-frame");
    }
}

}  // namespace

std::string PopupError::to_string() const {
    return format(kind == Kind::Window ? "window error: {}" : "config error: {}", text);
}

std::expected<void, PopupError> run(const Config& config, const MonitorGeometry& target) {
    trace::info("popup.spawn");
    if (target.w == 0 || target.h == 0)
        return std::unexpected(
            PopupError{PopupError::Kind::Config, format("popup size must be nonzero, got {}x{}", target.w, target.h)});
    if (!(std::isfinite(target.scale) && target.scale > 0))
        return std::unexpected(
            PopupError{PopupError::Kind::Config, format("popup scale must be positive, got {}", shortest(target.scale))});

    platform::EventLoop loop;
    // The initialisation thread wakes this thread's loop when it is done.
    Receiver<gpu::GpuInit> gpu = gpu::spawn_init();
    const auto start = Clock::now();

    Workers workers;
    if (auto loader = balloon_loader::start(drawn_balloons_folder)) workers.loader = LoaderLink{std::move(*loader), {}};
    workers.backdrops = backdrop_worker::start([]() -> std::optional<std::filesystem::path> {
        auto dir = host::project_config_dir();
        if (!dir) return std::nullopt;
        return host::AppFolders::of(*dir).backdrops;
    });
    workers.assets = assets_worker::start();
    std::optional<ShotLink>& shot = workers.shot;
    {
        auto [requests_tx, requests_rx] = make_channel<clipboard::ShotRequest>();
        auto [answers_tx, answers_rx] = make_channel<clipboard::ShotAnswer>();
        try {
            std::thread(clipboard::shot_worker, std::move(requests_rx), std::move(answers_tx)).detach();
            shot = ShotLink{std::move(requests_tx), std::move(answers_rx)};
        } catch (const std::system_error& e) {
            // F12 then answers that the worker is gone; the parade itself goes on.
            trace::warn(format("popup: could not start the shot worker thread: {}", e.what()));
        }
    }
    AudioHandle audio = AudioHandle::start(config.audio, platform::wasapi_output());

    int rc = 0;
    {
        PopupApp app(config, target, std::move(workers), std::move(audio), std::move(gpu), start);
        rc = loop.run([&app](platform::EventLoop& l, const platform::Event& e) { app.handle(l, e); });
        app.release();
        loop.destroy_window();
    }
    if (rc != 0) return std::unexpected(PopupError{PopupError::Kind::Window, "event loop: the message queue failed"});
    return {};
}

int run_default(const cli::Console& console) {
    auto config = host::load_config([&console](std::string_view line) { console.err_line(line); });
    if (!config) return 1;
    auto target = monitor::probe(config->monitor);
    if (!target) {
        console.err_line(format("zembrio: no popup target: {}", target.error()));
        return 1;
    }
    if (auto ran = run(*config, *target); !ran) {
        console.err_line(format("zembrio: popup failed: {}", ran.error().to_string()));
        return 1;
    }
    return 0;
}

int run_verb(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale,
             const cli::Console& console) {
    auto config = host::load_config([&console](std::string_view line) { console.err_line(line); });
    if (!config) return 1;
    if (!(std::isfinite(scale) && scale > 0)) {
        console.err_line(format("zembrio: bad --scale {}", shortest(scale)));
        return 2;
    }
    if (w == 0 || h == 0) {
        console.err_line(format("zembrio: bad --size {},{}", w, h));
        return 2;
    }
    if (auto ran = run(*config, MonitorGeometry{x, y, w, h, scale}); !ran) {
        console.err_line(format("zembrio: popup failed: {}", ran.error().to_string()));
        return 1;
    }
    return 0;
}

}  // namespace zembrio::popup
