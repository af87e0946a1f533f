// The editor's window application: the editor state on the process's main thread, its
// window, the 30 fps frame (draft traffic, GPU bring-up, rendering, the deferred save) and
// the close that keeps the drawing. The GPU initialisation thread and the draft worker
// reach it only through channels.
#include "src/editor/editor.hpp"
#include "src/editor/editor_input.hpp"

#include "src/platform/win32.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <variant>

#include "core/editor/app.hpp"
#include "core/editor/assign.hpp"
#include "core/editor/frame_clock.hpp"
#include "core/editor/note_strip.hpp"
#include "core/editor/poses.hpp"
#include "core/editor/state.hpp"
#include "core/editor/strokes.hpp"
#include "core/editor/window_rect.hpp"
#include "core/font.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/overloaded.hpp"
#include "src/assets/draft_worker.hpp"
#include "src/assets/track_worker.hpp"
#include "src/host/folders.hpp"
#include "src/host/asset_folders.hpp"
#include "src/host/config_load.hpp"
#include "src/host/editor_config.hpp"
#include "src/host/editor_hooks.hpp"
#include "src/platform/gpu.hpp"
#include "src/platform/window.hpp"
#include "src/platform/window_util.hpp"

namespace zembrio::editor_window {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the close waits for the draft worker to finish what it was sent.
constexpr auto kWorkerJoinBound = 500ms;
constexpr const char* kDegradedStatus = "NO GPU - PRESS ESC TO EXIT";

struct Pending {
    Receiver<gpu::GpuInit> receiver;
};
struct Ready {
    gpu::BlitRenderer renderer;
};
struct Degraded {};
using GpuState = std::variant<Pending, Ready, Degraded>;

// The window around the editor's event handler: it translates the platform's events into
// the handler's records, paces the frames, brings the GPU up, talks to the workers,
// presents the handler's grids and runs the close.
class WindowApp {
  public:
    WindowApp(editor::EditorState state, EditorDrafts drafts, EditorTracks tracks, editor::WindowRect monitor)
        : app_{std::move(state)}, drafts_(std::move(drafts)), tracks_(std::move(tracks)), monitor_(monitor) {
        app_.presenter.load_offered_draft = [this](editor::EditorState& s) { drafts_.load_offered(s); };
        app_.presenter.before_frame = [this](editor::EditorState& s) {
            editor::draft_timer(s);
            drafts_.send_actions(s);
            drafts_.take_replies(s);
            tracks_.send_request(s);
            tracks_.take_replies(s);
            gpu_step();
        };
        app_.presenter.present = [this](const editor::EditorGrids& grids) { present(grids); };
        app_.presenter.close = [this](editor::EditorState&) { close(); };
    }

    // The handler's presenter points back here.
    WindowApp(const WindowApp&) = delete;
    WindowApp& operator=(const WindowApp&) = delete;

    void handle(platform::EventLoop& loop, const platform::Event& event);
    // The presenter goes before the window.
    void release() { gpu_ = Degraded{}; }

  private:
    void create_window();
    void frame();
    void gpu_step();
    void present(const editor::EditorGrids& grids);
    void enter_degraded(const std::string& text);
    void close();
    void stop_workers();

    editor::EditorApp app_;
    EditorDrafts drafts_;
    EditorTracks tracks_;
    editor::WindowRect monitor_;
    GpuState gpu_{Degraded{}};  // Pending from the window's creation on
    std::optional<Font> base_font_, overlay_font_;
    platform::EventLoop* loop_ = nullptr;
    platform::Window* window_ = nullptr;
    Clock::time_point next_frame_ = Clock::now();
    bool first_frame_traced_ = false;
};

void WindowApp::handle(platform::EventLoop& loop, const platform::Event& event) {
    using namespace platform::event;
    loop_ = &loop;
    std::visit(Overloaded{
                   [&](const Resumed&) { create_window(); },
                   [&](const AboutToWait&) {
                       if (app_.exiting) {
                           loop.exit();
                           return;
                       }
                       if (window_ == nullptr) return;
                       frame();
                       if (!app_.exiting) loop.wait_until(next_frame_);
                   },
                   [&](const RedrawRequested&) {
                       if (window_ == nullptr) return;
                       frame();
                       if (!app_.exiting) loop.wait_until(next_frame_);
                   },
                   [&](const Resized& r) {
                       app_.handle(editor::event::Resized{r.width, r.height});
                       if (auto* ready = std::get_if<Ready>(&gpu_)) {
                           if (auto resized = ready->renderer.resize(app_.width, app_.height); !resized)
                               trace::info(format("editor.draw error: {}", resized.error().to_string()));
                       }
                   },
                   [&](const auto&) {
                       if (auto e = editor_event(event, app_.modifiers.control)) app_.handle(*e);
                   },
               },
               event);
}

void WindowApp::create_window() {
    if (window_ != nullptr) return;
    const editor::WindowRect rect =
        editor::window_rect(monitor_.x, monitor_.y, monitor_.w, monitor_.h, app_.state.disc.width);
    platform::WindowAttributes a;
    a.class_name = L"ZEmbrioEditor";
    a.title = L"ZEmbrio - editor";
    a.x = rect.x;
    a.y = rect.y;
    a.width = rect.w;
    a.height = rect.h;
    a.min_width = editor::MIN_WINDOW_W;
    a.min_height = editor::MIN_WINDOW_H;
    a.resizable = true;
    a.frameless = true;
    auto created = loop_->create_window(a);
    if (!created) {
        trace::info(format("editor.window error: {}", created.error()));
        app_.exiting = true;
        loop_->exit();
        return;
    }
    platform::Window& window = **created;
    trace::info("editor.window-created");
    // As in the parade: the device is asked for once the window exists, since under wine a
    // device made on another thread while this one creates its window can stall both.
    gpu_ = Pending{gpu::spawn_init()};
    if (auto black = window::paint_class_black(window.hwnd()); !black)
        trace::info(format("editor.paint-black error: {}", black.error()));
    window.set_visible(true);
    trace::info("editor.shown-black");
    window::make_borderless_resizable(window.hwnd());
    trace::info("editor.borderless-enforced");
    window::bring_to_front(window.hwnd(), false);
    const auto [w, h] = window.inner_size();
    app_.handle(editor::event::Resized{w, h});
    if (auto f = Font::create(16, 24)) base_font_ = std::move(*f);
    else trace::info(format("editor.base-font error: {}", f.error().to_string()));
    if (auto f = Font::create(6, 10)) overlay_font_ = std::move(*f);
    else trace::info(format("editor.overlay-font error: {}", f.error().to_string()));
    window_ = &window;
    next_frame_ = Clock::now();
    loop_->wait_until(next_frame_);
}

void WindowApp::enter_degraded(const std::string& text) {
    trace::info(text);
    gpu_ = Degraded{};
    if (window_ != nullptr) window::set_gpu_unavailable_title(window_->hwnd());
    editor::set_status(app_.state, kDegradedStatus);
}

void WindowApp::gpu_step() {
    auto* pending = std::get_if<Pending>(&gpu_);
    if (pending == nullptr) return;
    auto received = pending->receiver.try_recv();
    if (!received) {
        if (pending->receiver.disconnected()) enter_degraded("editor.gpu init unavailable, degraded");
        return;
    }
    gpu::GpuInit init = std::move(*received);
    gpu_ = Degraded{};
    trace::info("editor.device-ready");
    if (window_ == nullptr) {
        enter_degraded("editor.gpu window gone, degraded");
        return;
    }
    const auto [w, h] = window_->inner_size();
    auto renderer = gpu::BlitRenderer::create(std::move(init), window_->hwnd(), w, h);
    if (!renderer) {
        enter_degraded(format("editor.renderer error, degraded: {}", renderer.error().to_string()));
        return;
    }
    trace::info("editor.renderer-ready");
    gpu_ = Ready{std::move(*renderer)};
}

// Both grids composed onto opaque black, as the native screen tests compose them.
void WindowApp::present(const editor::EditorGrids& grids) {
    auto* ready = std::get_if<Ready>(&gpu_);
    if (ready == nullptr || !base_font_ || !overlay_font_) return;
    auto acquired = ready->renderer.acquire();
    if (!acquired) {
        trace::info(format("editor.draw error: {}", acquired.error().to_string()));
        return;
    }
    if (*acquired) {
        Pixmap& frame = ready->renderer.staging();
        for (std::size_t i = 0; i < frame.data.size(); i += 4) {
            frame.data[i] = frame.data[i + 1] = frame.data[i + 2] = 0;
            frame.data[i + 3] = 255;
        }
        blit::blit_grid_rows(grids.base, *base_font_, frame, 0, 0, 0, grids.base.rows, {});
        blit::blit_grid_rows(grids.overlay, *overlay_font_, frame, 0, 0, 0, grids.overlay.rows, {});
        if (auto drawn = ready->renderer.draw(); !drawn) {
            trace::info(format("editor.draw error: {}", drawn.error().to_string()));
            return;
        }
    }
    if (!first_frame_traced_) {
        first_frame_traced_ = true;
        trace::info("editor.first-frame");
    }
}

void WindowApp::frame() {
    if (app_.exiting) return;
    const auto now = Clock::now();
    if (now < next_frame_) return;
    next_frame_ = editor::next_frame_due(next_frame_, now);
    app_.handle(editor::event::Frame{});
    // After the render, so that "SAVING..." is on screen for a frame before the save.
    editor::EditorState& state = app_.state;
    if (state.save_requested) {
        state.save_requested = false;
        editor::save_asset(state, now);
        editor::write_config_edit(state);
    }
    if (window_ != nullptr) window_->request_redraw();
}

// Its request channel closes, it finishes what it holds and ends, and its reply channel
// disconnects: only then may this thread write what the worker writes. A worker that takes
// longer than the bound is left to the process's end. False when it was late.
template <class Request, class Reply, class OnReply>
bool join_worker(std::optional<WorkerLink<Request, Reply>>& worker, const char* late, OnReply on_reply) {
    if (!worker) return true;
    auto link = std::move(*worker);
    worker.reset();
    link.requests.reset();
    const auto deadline = Clock::now() + kWorkerJoinBound;
    while (Clock::now() < deadline) {
        if (auto reply = link.replies.recv_for(deadline - Clock::now())) {
            on_reply(*reply);
            continue;
        }
        if (link.replies.disconnected()) return true;
    }
    trace::warn(late);
    return false;
}

void WindowApp::stop_workers() {
    editor::EditorState& state = app_.state;
    const bool drafts_done = join_worker(drafts_.worker, "editor: the draft worker did not finish in time",
                                         [&state](const DraftReply& reply) {
                                             if (reply.error) editor::draft_failed(state, reply.name, *reply.error);
                                         });
    // The late worker dies with the process, maybe before it wrote the draft it holds: this
    // thread writes the drawing's draft again (under the store's lock) so closing keeps it.
    if (!drafts_done && state.last_draft && state.draft_actions.empty()) editor::queue_draft(state);
    join_worker(tracks_.worker, "editor: the track worker did not finish in time",
                [&state](const editor::TrackReply& reply) { editor::apply_track_reply(state, reply, Clock::now()); });
}

// The handler's close (Escape in DRAW, or the window's close request).
void WindowApp::close() {
    editor::EditorState& state = app_.state;
    editor::close_drafts(state);
    stop_workers();
    drafts_.run_on_close(state);
    if (state.save_requested) {
        state.save_requested = false;
        editor::save_asset(state, Clock::now());
        if (state.config_edit) {
            const editor::AssignEdit edit = std::move(*state.config_edit);
            state.config_edit.reset();
            const auto error = state.hooks.apply_edit ? state.hooks.apply_edit(edit)
                                                      : std::optional<std::string>("no configuration writer");
            if (error) trace::warn(format("editor: the assignment was not written at close: {}", *error));
        }
    }
    editor::flush_track_save(state);
    editor::closing_status(state);
    if (editor::notes_unsaved(state)) {
        editor::set_status(state, "TRACK NOTES UNSAVED");
        trace::warn("editor: track notes were never saved");
    }
    if (loop_ != nullptr) loop_->exit();
}

}  // namespace

int run_editor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, const cli::Console& console) {
    auto config = host::load_config([&console](std::string_view line) { console.err_line(line); });
    if (!config) return 1;
    if (w == 0 || h == 0) {
        console.err_line(format("zembrio: bad --size {},{}", w, h));
        return 2;
    }
    trace::info(format("editor.spawn fps_cap={}", config->fps_cap));
    platform::EventLoop loop;

    EditorDrafts drafts;
    drafts.worker = draft_worker::start();
    drafts.folder = host::editor_drafts_dir();
    EditorTracks tracks;
    tracks.worker = track_worker::start();
    if (auto dir = host::tracks_dir()) tracks.folder = *dir;
    if (auto dir = host::config_dir()) tracks.config_path = *dir / "config.toml";

    editor::EditorState state = editor::new_state(*config, [] { return Clock::now(); });
    state.hooks = host::editor_hooks(host::library_dirs());
    tracks.install_hooks(state);
    state.default_name = state.hooks.default_name(state.kind);
    drafts.offer_newest(state);

    int rc = 0;
    bool window_failed = false;
    {
        WindowApp app(std::move(state), std::move(drafts), std::move(tracks), editor::WindowRect{x, y, w, h});
        rc = loop.run([&app](platform::EventLoop& l, const platform::Event& e) { app.handle(l, e); });
        window_failed = loop.window() == nullptr;
        app.release();
        loop.destroy_window();
    }
    if (rc != 0) {
        console.err_line("zembrio: editor failed: window error: event loop: the message queue failed");
        return 1;
    }
    // A window that could not be created is a failure of this process, not a normal close.
    return window_failed ? 1 : 0;
}

}  // namespace zembrio::editor_window
