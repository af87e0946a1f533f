#include "src/help/help_window.hpp"

#include "src/platform/win32.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <variant>

#include "core/font.hpp"
#include "core/help.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/numeric.hpp"
#include "core/util/overloaded.hpp"
#include "src/help/readme.hpp"
#include "src/host/config_load.hpp"
#include "src/platform/gpu.hpp"
#include "src/platform/monitor.hpp"
#include "src/platform/process.hpp"
#include "src/platform/window.hpp"
#include "src/platform/window_util.hpp"

namespace zembrio::help {
namespace {

using Clock = std::chrono::steady_clock;

// The README as built into the executable (resource "README", RCDATA).
std::string builtin_readme() {
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC res = FindResourceW(self, L"README", MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (res == nullptr) return "# zembrio\n";
    HGLOBAL data = LoadResource(self, res);
    const void* bytes = data != nullptr ? LockResource(data) : nullptr;
    if (bytes == nullptr) return "# zembrio\n";
    return std::string(static_cast<const char*>(bytes), SizeofResource(self, res));
}

struct Pending {
    Receiver<gpu::GpuInit> receiver;
};
struct Ready {
    gpu::BlitRenderer renderer;
};
struct Degraded {};

class HelpApp {
  public:
    HelpApp(std::string text, const MonitorGeometry& geometry)
        : text_(std::move(text)), geometry_(geometry), doc_(HelpDoc::create(text_, provisional_cols(geometry))) {}

    void handle(platform::EventLoop& loop, const platform::Event& event);
    void release() { gpu_ = Degraded{}; }

  private:
    static std::uint64_t provisional_cols(const MonitorGeometry& g) {
        if (g.w < 800) return 80;
        return std::max<std::uint64_t>(std::min<std::uint64_t>(std::uint64_t{g.w} * 80 / 100, 1920) / 8, 1);
    }
    std::uint64_t visible_rows() const { return std::max<std::uint64_t>(window_h_ > 80 ? (window_h_ - 80) / 16 : 0, 1); }
    std::uint64_t max_scroll() const {
        const std::uint64_t n = doc_.lines.size(), v = visible_rows();
        return n > v ? n - v : 0;
    }
    void create(platform::EventLoop& loop);
    void relayout(std::uint32_t w, std::uint32_t h);
    void scroll_by(std::int64_t n);
    void key(platform::EventLoop& loop, const platform::event::Key& k);
    void render(platform::EventLoop& loop);
    void changed() {
        dirty_ = true;
        if (window_ != nullptr) window_->request_redraw();
    }

    std::variant<Pending, Ready, Degraded> gpu_{Degraded{}};
    std::string text_;
    MonitorGeometry geometry_;
    HelpDoc doc_;
    std::optional<Grid> body_grid_, footer_grid_;
    std::optional<Font> body_font_, footer_font_;
    platform::Window* window_ = nullptr;
    std::uint32_t window_w_ = 1, window_h_ = 1;
    std::uint64_t body_cols_ = 0, body_rows_ = 0, footer_cols_ = 0, footer_rows_ = 0;
    bool dirty_ = false;
    bool first_frame_ = false;
    bool exiting_ = false;
};

void HelpApp::handle(platform::EventLoop& loop, const platform::Event& event) {
    using namespace platform::event;
    std::visit(Overloaded{
                   [&](const Resumed&) { create(loop); },
                   [&](const Key& k) {
                       if (k.pressed) key(loop, k);
                   },
                   [&](const Wheel& w) {
                       if (std::isnan(w.lines)) return;
                       const std::int64_t n = round_to<std::int32_t>(-w.lines);
                       if (n != 0) scroll_by(n);
                   },
                   [&](const Resized& r) {
                       window_w_ = std::max<std::uint32_t>(r.width, 1);
                       window_h_ = std::max<std::uint32_t>(r.height, 1);
                       if (auto* ready = std::get_if<Ready>(&gpu_)) {
                           if (auto resized = ready->renderer.resize(window_w_, window_h_); !resized)
                               trace::info(format("help.draw error: {}", resized.error().to_string()));
                       }
                       relayout(window_w_, window_h_);
                       doc_.resize(text_, std::max<std::uint32_t>(window_w_ / 8, 1),
                                   window_h_ > 80 ? (window_h_ - 80) / 16 : 0);
                       changed();
                   },
                   [&](const CloseRequested&) {
                       exiting_ = true;
                       loop.exit();
                   },
                   [&](const RedrawRequested&) { render(loop); },
                   [&](const AboutToWait&) {
                       if (exiting_) {
                           loop.exit();
                           return;
                       }
                       render(loop);
                   },
                   [](const auto&) {},
               },
               event);
}

void HelpApp::create(platform::EventLoop& loop) {
    if (window_ != nullptr) return;
    const std::uint32_t width = geometry_.w < 800 ? 640 : std::min<std::uint32_t>(geometry_.w * 80 / 100, 1920);
    const std::uint32_t height = geometry_.h < 500 ? 400 : std::min<std::uint32_t>(geometry_.h * 80 / 100, 1200);
    platform::WindowAttributes a;
    a.class_name = L"ZEmbrioHelp";
    a.title = L"ZEmbrio - help";
    a.x = static_cast<std::int32_t>(geometry_.x + (static_cast<std::int64_t>(geometry_.w) - width) / 2);
    a.y = static_cast<std::int32_t>(geometry_.y + (static_cast<std::int64_t>(geometry_.h) - height) / 2);
    a.width = width;
    a.height = height;
    a.min_width = 640;
    a.min_height = 400;
    a.resizable = true;
    auto created = loop.create_window(a);
    if (!created) {
        trace::info(format("help.window error: {}", created.error()));
        exiting_ = true;
        loop.exit();
        return;
    }
    platform::Window& window = **created;
    trace::info("help.window-created");
    if (auto black = window::paint_class_black(window.hwnd()); !black)
        trace::info(format("help.paint-black error: {}", black.error()));
    // Only once the window exists: under wine, Direct3D at work on another thread while this
    // thread creates its window stalls both.
    gpu_ = Pending{gpu::spawn_init()};
    window.set_visible(true);
    window::make_borderless_resizable(window.hwnd());
    window::bring_to_front(window.hwnd(), false);
    const auto [w, h] = window.inner_size();
    window_w_ = w;
    window_h_ = h;
    relayout(w, h);
    if (auto f = Font::create(8, 16)) body_font_ = std::move(*f);
    else trace::info(format("help.body-font error: {}", f.error().to_string()));
    if (auto f = Font::create(6, 10)) footer_font_ = std::move(*f);
    else trace::info(format("help.footer-font error: {}", f.error().to_string()));
    doc_ = HelpDoc::create(text_, std::max<std::uint32_t>(w / 8, 1));
    dirty_ = true;
    window_ = &window;
    loop.wait_until(Clock::now() + std::chrono::milliseconds(100));
}

void HelpApp::relayout(std::uint32_t w, std::uint32_t h) {
    const std::uint64_t bc = std::max<std::uint32_t>(w / 8, 1), br = h >= 80 ? (h - 80) / 16 : 0;
    const std::uint64_t fc = std::max<std::uint32_t>(w / 6, 1), fr = std::max<std::uint32_t>(h / 10, 1);
    if (bc == body_cols_ && br == body_rows_ && fc == footer_cols_ && fr == footer_rows_) return;
    body_cols_ = bc, body_rows_ = br, footer_cols_ = fc, footer_rows_ = fr;
    body_grid_.emplace(bc, br, 8, 16);
    footer_grid_.emplace(fc, fr, 6, 10);
}

void HelpApp::scroll_by(std::int64_t n) {
    if (n > 0) doc_.scroll = std::min<std::uint64_t>(doc_.scroll + static_cast<std::uint64_t>(n), max_scroll());
    else doc_.scroll = doc_.scroll > static_cast<std::uint64_t>(-n) ? doc_.scroll - static_cast<std::uint64_t>(-n) : 0;
    changed();
}

void HelpApp::key(platform::EventLoop& loop, const platform::event::Key& k) {
    const std::uint64_t page = window_h_ > 80 ? (window_h_ - 80) / 16 : 0;
    if (k.named == popup::NamedKey::Escape) {
        exiting_ = true;
        loop.exit();
        return;
    }
    switch (k.virtual_key) {
        case VK_DOWN: scroll_by(1); break;
        case VK_UP: scroll_by(-1); break;
        case VK_END:
            doc_.scroll = max_scroll();
            changed();
            break;
        case VK_HOME:
            doc_.scroll = 0;
            changed();
            break;
        case VK_NEXT:
            doc_.scroll_pages(1, page);
            changed();
            break;
        case VK_PRIOR:
            doc_.scroll_pages(-1, page);
            changed();
            break;
        default: break;
    }
}

void HelpApp::render(platform::EventLoop& loop) {
    if (window_ == nullptr || exiting_) return;
    if (auto* pending = std::get_if<Pending>(&gpu_)) {
        if (auto init = pending->receiver.try_recv()) {
            gpu_ = Degraded{};
            trace::info("help.device-ready");
            auto renderer = gpu::BlitRenderer::create(std::move(*init), window_->hwnd(), window_w_, window_h_);
            if (!renderer) {
                trace::info(format("help.renderer error, degraded: {}", renderer.error().to_string()));
            } else {
                trace::info("help.renderer-ready");
                gpu_ = Ready{std::move(*renderer)};
            }
            changed();
        } else if (pending->receiver.disconnected()) {
            trace::info("help.gpu init unavailable, degraded");
            gpu_ = Degraded{};
            window::set_gpu_unavailable_title(window_->hwnd());
            changed();
        }
    }
    if (dirty_) {
        dirty_ = false;
        auto* ready = std::get_if<Ready>(&gpu_);
        if (ready && body_font_ && footer_font_ && body_grid_ && footer_grid_) {
            doc_.render(*body_grid_, body_rows_);
            help::render_footer(*footer_grid_, doc_);
            auto acquired = ready->renderer.acquire();
            if (!acquired) {
                trace::info(format("help.draw error: {}", acquired.error().to_string()));
            } else {
                if (*acquired) {
                    Pixmap& frame = ready->renderer.staging();
                    for (std::size_t i = 0; i < frame.data.size(); i += 4) {
                        frame.data[i] = frame.data[i + 1] = frame.data[i + 2] = 0;
                        frame.data[i + 3] = 255;
                    }
                    blit::blit_text_rows(*body_grid_, *body_font_, frame, 0, 0, body_grid_->rows);
                    blit::blit_grid_rows(*footer_grid_, *footer_font_, frame, 0, 0, 0, footer_grid_->rows, {});
                    if (auto drawn = ready->renderer.draw(); !drawn)
                        trace::info(format("help.draw error: {}", drawn.error().to_string()));
                }
                if (!first_frame_) {
                    first_frame_ = true;
                    trace::info("help.first-frame");
                }
            }
        }
    }
    loop.wait_until(first_frame_ ? std::nullopt : std::optional(Clock::now() + std::chrono::milliseconds(100)));
}

}  // namespace

int run_window(const std::string& text, const MonitorGeometry& geometry, const cli::Console& console) {
    trace::info(format("help.spawn readme_bytes={}", text.size()));
    platform::EventLoop loop;
    int rc = 0;
    {
        HelpApp app(text, geometry);
        rc = loop.run([&app](platform::EventLoop& l, const platform::Event& e) { app.handle(l, e); });
        app.release();
        loop.destroy_window();
    }
    if (rc != 0) {
        console.err_line("zembrio: help failed: help window: event loop: the message queue failed");
        return 1;
    }
    return 0;
}

int run_verb(std::optional<cli::Origin> origin, std::optional<cli::Size> size, const cli::Console& console) {
    auto exe = spawn::current_exe();
    const std::string text = readme_text(exe ? *exe : std::filesystem::path(), builtin_readme());
    MonitorGeometry geometry;
    if (origin && size) {
        geometry = {origin->x, origin->y, size->w, size->h, 1.0};
    } else {
        auto config = host::load_config([&console](std::string_view line) { console.err_line(line); });
        if (!config) return 1;
        auto probed = monitor::probe(config->monitor);
        if (!probed) {
            console.err_line(format("zembrio: no monitor for the help window: {}", probed.error()));
            return 1;
        }
        geometry = *probed;
    }
    return run_window(text, geometry, console);
}

}  // namespace zembrio::help
