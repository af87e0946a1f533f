// The editor's window application: the editor state on the process's main thread, its
// window, the 30 fps frame (draft traffic, GPU bring-up, rendering, the deferred save) and
// the close that keeps the drawing. The GPU initialisation thread and the draft worker
// reach it only through channels.
#include "src/editor/editor.hpp"

#include "src/platform/win32.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <variant>

#include "core/editor/assign.hpp"
#include "core/editor/frame_clock.hpp"
#include "core/editor/layout.hpp"
#include "core/editor/note_strip.hpp"
#include "core/editor/poses.hpp"
#include "core/editor/settings_panel.hpp"
#include "core/editor/state.hpp"
#include "core/editor/strokes.hpp"
#include "core/editor/top_bar.hpp"
#include "core/editor/window_rect.hpp"
#include "core/font.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/numeric.hpp"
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
using editor::EditorMode;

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

void clear_grid(Grid& grid) {
    std::fill(grid.chars.begin(), grid.chars.end(), U' ');
    std::fill(grid.colors.begin(), grid.colors.end(), Rgb{255, 255, 255});
}

// The visible part of the canvas into the base grid. The full body (side strip, panels,
// ghost) is drawn by the editor's renderer once it exists; this keeps the drawing visible.
void render_canvas(Grid& base, const editor::EditorLayout& layout, const editor::EditorState& state) {
    const auto& canvas = state.canvas;
    const std::uint64_t left = static_cast<std::uint64_t>(std::max<std::int64_t>(layout.canvas_view.x, 0)) /
                               editor::BASE_CELL_W;
    const std::uint64_t top = static_cast<std::uint64_t>(std::max<std::int64_t>(layout.canvas_view.y, 0)) /
                              editor::BASE_CELL_H;
    const std::uint64_t cols = layout.canvas_view.w / editor::BASE_CELL_W;
    const std::uint64_t rows = layout.canvas_view.h / editor::BASE_CELL_H;
    for (std::uint64_t r = 0; r < rows && layout.scroll_y + r < canvas.rows && top + r < base.rows; ++r) {
        for (std::uint64_t c = 0; c < cols && layout.scroll_x + c < canvas.cols && left + c < base.cols; ++c) {
            const std::size_t from = (layout.scroll_y + r) * canvas.cols + layout.scroll_x + c;
            const std::size_t to = (top + r) * base.cols + left + c;
            base.chars[to] = canvas.chars[from];
            base.colors[to] = canvas.colors[from];
        }
    }
}

class EditorApp {
  public:
    EditorApp(editor::EditorState state, EditorDrafts drafts, EditorTracks tracks, editor::WindowRect monitor)
        : state_(std::move(state)), drafts_(std::move(drafts)), tracks_(std::move(tracks)), monitor_(monitor) {}

    void handle(platform::EventLoop& loop, const platform::Event& event);
    // The presenter goes before the window.
    void release() { gpu_ = Degraded{}; }

  private:
    void create_window(platform::EventLoop& loop);
    void frame();
    void gpu_step();
    void present();
    void enter_degraded(const std::string& text);
    void layout_grids(std::uint32_t w, std::uint32_t h);
    void close(platform::EventLoop& loop);
    void stop_workers();
    void key(platform::EventLoop& loop, const platform::event::Key& k);
    void press(std::int64_t x, std::int64_t y);
    void motion();
    editor::EditorLayout layout() const {
        return editor::EditorLayout::compute(inner_w_, inner_h_, state_);
    }

    editor::EditorState state_;
    EditorDrafts drafts_;
    EditorTracks tracks_;
    editor::WindowRect monitor_;
    GpuState gpu_{Degraded{}};  // Pending from the window's creation on
    std::optional<Grid> base_grid_, overlay_grid_;
    std::optional<Font> base_font_, overlay_font_;
    std::array<std::uint64_t, 4> grid_counts_{};
    platform::Window* window_ = nullptr;
    Clock::time_point next_frame_ = Clock::now();
    std::int64_t pointer_x_ = 0, pointer_y_ = 0;
    std::uint32_t inner_w_ = 0, inner_h_ = 0;
    platform::Modifiers modifiers_{};
    bool first_frame_traced_ = false;
    bool exiting_ = false;
};

void EditorApp::handle(platform::EventLoop& loop, const platform::Event& event) {
    using namespace platform::event;
    std::visit(Overloaded{
                   [&](const Resumed&) { create_window(loop); },
                   [&](const AboutToWait&) {
                       if (exiting_) {
                           loop.exit();
                           return;
                       }
                       if (window_ == nullptr) return;
                       frame();
                       if (!exiting_) loop.wait_until(next_frame_);
                   },
                   [&](const RedrawRequested&) {
                       if (window_ == nullptr) return;
                       frame();
                       if (!exiting_) loop.wait_until(next_frame_);
                   },
                   [&](const Resized& r) {
                       inner_w_ = std::max<std::uint32_t>(r.width, 1);
                       inner_h_ = std::max<std::uint32_t>(r.height, 1);
                       if (auto* ready = std::get_if<Ready>(&gpu_)) {
                           if (auto resized = ready->renderer.resize(inner_w_, inner_h_); !resized)
                               trace::info(format("editor.draw error: {}", resized.error().to_string()));
                       }
                       layout_grids(inner_w_, inner_h_);
                   },
                   [&](const CloseRequested&) { close(loop); },
                   [&](const ModifiersChanged& m) { modifiers_ = m.modifiers; },
                   [&](const PointerMoved& p) {
                       pointer_x_ = saturating_cast<std::int64_t>(p.x);
                       pointer_y_ = saturating_cast<std::int64_t>(p.y);
                       motion();
                   },
                   [&](const MouseButton& b) {
                       if (b.button != Button::Left) return;
                       if (b.pressed) press(pointer_x_, pointer_y_);
                       else editor::end_stroke(state_);
                   },
                   [&](const Wheel& w) {
                       if (std::isnan(w.lines)) return;
                       const auto steps = saturating_cast<std::int32_t>(std::trunc(w.lines));
                       if (steps == 0) return;
                       const auto l = layout();
                       if (state_.mode == EditorMode::ASSIGN) editor::scroll_assets(state_, -steps, l.body_rows);
                       else if (state_.mode == EditorMode::CFG) editor::wheel_settings(state_, -steps, l.settings_rows);
                       else if (state_.mode == EditorMode::TRK) editor::scroll_x(state_, -steps, l.visible_cols);
                       else editor::scroll_y(state_, -steps, l.body_rows);
                   },
                   [&](const Key& k) {
                       if (k.pressed) key(loop, k);
                   },
               },
               event);
}

void EditorApp::create_window(platform::EventLoop& loop) {
    if (window_ != nullptr) return;
    const editor::WindowRect rect =
        editor::window_rect(monitor_.x, monitor_.y, monitor_.w, monitor_.h, state_.disc.width);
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
    auto created = loop.create_window(a);
    if (!created) {
        trace::info(format("editor.window error: {}", created.error()));
        exiting_ = true;
        loop.exit();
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
    trace::info("editor.borderless-enforced");
    window::bring_to_front(window.hwnd(), false);
    const auto [w, h] = window.inner_size();
    inner_w_ = w;
    inner_h_ = h;
    layout_grids(w, h);
    if (auto f = Font::create(16, 24)) base_font_ = std::move(*f);
    else trace::info(format("editor.base-font error: {}", f.error().to_string()));
    if (auto f = Font::create(6, 10)) overlay_font_ = std::move(*f);
    else trace::info(format("editor.overlay-font error: {}", f.error().to_string()));
    window_ = &window;
    next_frame_ = Clock::now();
    loop.wait_until(next_frame_);
}

void EditorApp::layout_grids(std::uint32_t w, std::uint32_t h) {
    const std::array<std::uint64_t, 4> counts{std::max<std::uint64_t>(w / 16, 1), std::max<std::uint64_t>(h / 24, 1),
                                              std::max<std::uint64_t>(w / 6, 1), std::max<std::uint64_t>(h / 10, 1)};
    if (counts == grid_counts_) return;
    grid_counts_ = counts;
    base_grid_.emplace(counts[0], counts[1], 16, 24);
    overlay_grid_.emplace(counts[2], counts[3], 6, 10);
}

void EditorApp::enter_degraded(const std::string& text) {
    trace::info(text);
    gpu_ = Degraded{};
    if (window_ != nullptr) window::set_gpu_unavailable_title(window_->hwnd());
    editor::set_status(state_, kDegradedStatus);
}

void EditorApp::gpu_step() {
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

void EditorApp::present() {
    auto* ready = std::get_if<Ready>(&gpu_);
    if (ready == nullptr || !base_font_ || !overlay_font_ || !base_grid_ || !overlay_grid_) return;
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
        blit::blit_grid_rows(*base_grid_, *base_font_, frame, 0, 0, 0, base_grid_->rows, {});
        blit::blit_grid_rows(*overlay_grid_, *overlay_font_, frame, 0, 0, 0, overlay_grid_->rows, {});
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

void EditorApp::frame() {
    if (exiting_) return;
    const auto now = Clock::now();
    if (now < next_frame_) return;
    next_frame_ = editor::next_frame_due(next_frame_, now);
    editor::draft_timer(state_);
    drafts_.send_actions(state_);
    drafts_.take_replies(state_);
    tracks_.send_request(state_);
    tracks_.take_replies(state_);
    gpu_step();
    const auto l = layout();
    if (base_grid_) {
        clear_grid(*base_grid_);
        render_canvas(*base_grid_, l, state_);
    }
    if (overlay_grid_) {
        clear_grid(*overlay_grid_);
        editor::render_top_bar(*overlay_grid_, l, state_);
    }
    present();
    // After the render, so that "SAVING..." is on screen for a frame before the save.
    if (state_.save_requested) {
        state_.save_requested = false;
        editor::save_asset(state_, now);
        editor::write_config_edit(state_);
    }
    if (window_ != nullptr) window_->request_redraw();
}

// Its request channel closes, it finishes what it holds and ends, and its reply channel
// disconnects: only then may this thread write what the worker writes. A worker that takes
// longer than the bound is left to the process's end.
template <class Request, class Reply, class OnReply>
void join_worker(std::optional<WorkerLink<Request, Reply>>& worker, const char* late, OnReply on_reply) {
    if (!worker) return;
    auto link = std::move(*worker);
    worker.reset();
    link.requests.reset();
    const auto deadline = Clock::now() + kWorkerJoinBound;
    while (Clock::now() < deadline) {
        if (auto reply = link.replies.recv_for(deadline - Clock::now())) {
            on_reply(*reply);
            continue;
        }
        if (link.replies.disconnected()) return;
    }
    trace::warn(late);
}

void EditorApp::stop_workers() {
    join_worker(drafts_.worker, "editor: the draft worker did not finish in time", [this](const DraftReply& reply) {
        if (reply.error) editor::draft_failed(state_, reply.name, *reply.error);
    });
    join_worker(tracks_.worker, "editor: the track worker did not finish in time",
                [this](const editor::TrackReply& reply) { editor::apply_track_reply(state_, reply, Clock::now()); });
}

void EditorApp::close(platform::EventLoop& loop) {
    editor::close_drafts(state_);
    stop_workers();
    drafts_.run_on_close(state_);
    if (state_.save_requested) {
        state_.save_requested = false;
        editor::save_asset(state_, Clock::now());
        if (state_.config_edit) {
            const editor::AssignEdit edit = std::move(*state_.config_edit);
            state_.config_edit.reset();
            const auto error = state_.hooks.apply_edit ? state_.hooks.apply_edit(edit)
                                                       : std::optional<std::string>("no configuration writer");
            if (error) trace::warn(format("editor: the assignment was not written at close: {}", *error));
        }
    }
    editor::flush_track_save(state_);
    editor::closing_status(state_);
    if (editor::notes_unsaved(state_)) {
        editor::set_status(state_, "TRACK NOTES UNSAVED");
        trace::warn("editor: track notes were never saved");
    }
    exiting_ = true;
    loop.exit();
}

// The plain targets of a press; the full dispatch (name field, assign lists, settings
// widgets) comes with the editor's click handler.
void EditorApp::press(std::int64_t x, std::int64_t y) {
    const auto l = layout();
    const auto at = Clock::now();
    std::visit(Overloaded{
                   [&](const editor::hit::Cell& cell) {
                       editor::begin_stroke(state_);
                       editor::paint_at(state_, cell.col, cell.row);
                   },
                   [&](const editor::hit::DropdownHeader& h) {
                       if (state_.open_dropdown == h.header) state_.open_dropdown.reset();
                       else state_.open_dropdown = h.header;
                   },
                   [&](const editor::hit::DropdownOption& o) { editor::choose_option(state_, o.header, o.option); },
                   [&](const editor::hit::Tool& tool) { state_.tool = tool.index; },
                   [&](const editor::hit::Colour& colour) { state_.colour = colour.index; },
                   [&](const editor::hit::Save&) {
                       if (state_.mode == EditorMode::TRK) {
                           if (!editor::request_track_save(state_)) editor::set_status(state_, "SAVE FAILED: TRACK NAME INVALID");
                       } else {
                           editor::store_or_save(state_, at);
                       }
                   },
                   [&](const editor::hit::AssignButton&) { editor::open_assign(state_); },
                   [&](const editor::hit::DrawButton&) { editor::show_canvas(state_); },
                   [&](const editor::hit::CfgButton&) { editor::open_settings(state_); },
                   [&](const editor::hit::TrkButton&) {
                       if (state_.mode != EditorMode::TRK) editor::open_track(state_);
                   },
                   [&](const editor::hit::StripStep& s) { editor::toggle_note(state_, s.step); },
                   [&](const editor::hit::PaletteNote& n) { state_.trk.palette = static_cast<std::size_t>(n.index); },
                   [](const auto&) {},
               },
               editor::hit_test(l, state_, x, y));
}

void EditorApp::motion() {
    if (!state_.stroke) return;
    const editor::EditorHit hit = editor::hit_test(layout(), state_, pointer_x_, pointer_y_);
    if (const auto* cell = std::get_if<editor::hit::Cell>(&hit)) editor::paint_at(state_, cell->col, cell->row);
}

// Up and Down one row, PageUp and PageDown a page; 0 for any other key.
std::int64_t vertical_delta(std::uint32_t virtual_key, std::uint64_t page) {
    const auto p = static_cast<std::int64_t>(std::min<std::uint64_t>(page, 2147483647));
    switch (virtual_key) {
        case VK_UP: return -1;
        case VK_DOWN: return 1;
        case VK_PRIOR: return -p;
        case VK_NEXT: return p;
        default: return 0;
    }
}

bool starts_with_letter(const std::string& s, char lower) {
    return !s.empty() && (s[0] == lower || s[0] == lower - ('a' - 'A'));
}

void EditorApp::key(platform::EventLoop& loop, const platform::event::Key& k) {
    using popup::NamedKey;
    if (k.named == NamedKey::Escape) {
        if (state_.open_dropdown) state_.open_dropdown.reset();
        else if (state_.cfg.open_dropdown) state_.cfg.open_dropdown.reset();
        else if (state_.cfg.text_editing) editor::end_typing(state_);
        else if (state_.offered_draft) editor::decline_draft(state_);
        else if (state_.mode != EditorMode::DRAW) editor::show_canvas(state_);
        else close(loop);
        return;
    }
    if (!k.named && modifiers_.control) {
        // The control character the key typed as well is not text.
        const bool z = starts_with_letter(k.character, 'z'), y = starts_with_letter(k.character, 'y');
        if (z || y) {
            const bool redo = y || modifiers_.shift;
            if (state_.mode != EditorMode::TRK) {
                redo ? editor::redo_key(state_) : editor::undo_key(state_);
            } else if (redo) {
                editor::set_status(state_, editor::redo_note(state_) ? "REDONE" : "NOTHING TO REDO");
            } else {
                editor::set_status(state_, editor::undo_note(state_) ? "UNDONE" : "NOTHING TO UNDO");
            }
            return;
        }
    }
    switch (k.virtual_key) {
        case VK_F1: editor::open_settings(state_); return;
        case VK_F2: editor::open_assign(state_); return;
        case VK_F3:
            if (state_.mode != EditorMode::TRK) editor::open_track(state_);
            return;
        case VK_F4: editor::show_canvas(state_); return;
        default: break;
    }
    if (state_.mode == EditorMode::CFG) {
        const auto cfg_layout = layout();
        if (k.named == NamedKey::Enter || k.named == NamedKey::Space) {
            if (state_.cfg.text_editing) editor::end_typing(state_);
            else if (state_.cfg.cursor == editor::PERSONALITY_RANDOMISE_ROW ||
                     state_.cfg.cursor == editor::PERSONALITY_RESET_ROW)
                editor::personality_action(state_, static_cast<std::size_t>(state_.cfg.cursor));
            else {
                editor::press_setting(state_);
                editor::commit_pending(state_);
            }
            return;
        }
        if (k.virtual_key == VK_LEFT || k.virtual_key == VK_RIGHT) {
            if (editor::step_setting(state_, k.virtual_key == VK_LEFT ? -1 : 1)) editor::commit_pending(state_);
            return;
        }
        if (const std::int64_t delta = vertical_delta(k.virtual_key, cfg_layout.settings_rows); delta != 0) {
            editor::move_settings_cursor(state_, delta, cfg_layout.settings_rows);
            return;
        }
        if (state_.cfg.text_editing) {
            if (k.named == NamedKey::Backspace) editor::setting_backspace(state_);
            else if (k.text) editor::type_setting_text(state_, *k.text);
        }
        return;
    }
    const auto l = layout();
    const std::uint64_t page = l.body_rows >= 1 && l.body_rows <= 2147483647 ? l.body_rows : 1;
    if (k.virtual_key == VK_RETURN) {
        const auto at = Clock::now();
        if (state_.mode == EditorMode::ASSIGN) editor::assign_enter(state_, at);
        else if (state_.mode == EditorMode::TRK) {
            if (!editor::request_track_play(state_)) editor::set_status(state_, "TRACK NAME INVALID");
        } else if (state_.offered_draft) drafts_.load_offered(state_);
        else editor::store_or_save(state_, at);
        return;
    }
    if (const std::int64_t delta = vertical_delta(k.virtual_key, page); delta != 0) {
        const auto d = static_cast<std::int32_t>(delta);
        if (state_.mode == EditorMode::DRAW) editor::scroll_y(state_, d, l.body_rows);
        else if (state_.mode == EditorMode::ASSIGN) editor::scroll_assets(state_, d, l.body_rows);
        return;
    }
    if (k.virtual_key == VK_LEFT || k.virtual_key == VK_RIGHT) {
        editor::scroll_x(state_, k.virtual_key == VK_LEFT ? -1 : 1, l.visible_cols);
        return;
    }
    if (k.named == NamedKey::Backspace) editor::type_name(state_, {true, {}});
    else if (!k.named && k.text) editor::type_name(state_, {false, *k.text});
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
        EditorApp app(std::move(state), std::move(drafts), std::move(tracks), editor::WindowRect{x, y, w, h});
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
