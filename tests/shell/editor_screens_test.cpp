// Whole editor sessions at the smallest window and at 1920 × 1200, driven through the
// event handler at pixel positions taken from the layout, on a temporary profile with
// the real config.toml writers, drawn-asset store and track worker. After each step both
// grids are composed through the compositor into a PNG and compared pixel for pixel with
// the committed picture in tests/data/editor (ZEMBRIO_UPDATE_GOLDENS=1 rewrites them).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/blit.hpp"
#include "core/editor/app.hpp"
#include "core/editor/note_strip.hpp"
#include "core/editor/poses.hpp"
#include "core/editor/settings_panel.hpp"
#include "core/font.hpp"
#include "core/image_decode.hpp"
#include "core/png.hpp"
#include "src/assets/track_worker.hpp"
#include "src/host/asset_folders.hpp"
#include "src/host/config_load.hpp"
#include "src/host/editor_hooks.hpp"
#include "src/host/folders.hpp"
#include "src/store/track_store.hpp"
#include "tests/core/editor_test_support.hpp"
#include "tests/shell/fake_profile.hpp"
#include "tests/shell/store_test_support.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using namespace zembrio::testing;
using namespace zembrio::editor;
using editor::test::FakeClock;
using namespace std::chrono_literals;

const fs::path GOLDENS = fs::path(ZEMBRIO_SOURCE_DIR) / "tests" / "data" / "editor";

constexpr std::string_view BEFORE =
    "# my parade\n"
    "fps_cap = 30  # smooth enough\n"
    "\n"
    "[balloons]\n"
    "balloon_radius_rows = 8  # round\n"
    "\n"
    "[message]\n"
    "text = \"\"  # nothing yet\n"
    "\n"
    "[audio]\n"
    "# the tune\n"
    "strip_steps = 64\n";

// The file after the CFG steps at either size: each edited value in place, every comment
// and every other byte as it was.
std::string after_cfg(std::uint32_t radius) {
    return "# my parade\n"
           "fps_cap = 35  # smooth enough\n"
           "\n"
           "[balloons]\n"
           "balloon_radius_rows = " +
           std::to_string(radius) +
           "  # round\n"
           "\n"
           "[message]\n"
           "text = \"hello-parade\"  # nothing yet\n"
           "\n"
           "[audio]\n"
           "# the tune\n"
           "strip_steps = 64\n";
}

class Screens : public ::testing::TestWithParam<std::pair<std::uint32_t, std::uint32_t>> {
  protected:
    FakeProfile profile;
    FakeClock clock;
    std::uint32_t W = GetParam().first;
    std::uint32_t H = GetParam().second;
    EditorTracks tracks;
    EditorApp app{new_state(Config::defaults(), {})};
    Font big = *Font::create(16, 24);
    Font small = *Font::create(6, 10);

    void SetUp() override {
        write_file(profile.file(), std::string(BEFORE));
        auto config = host::read_config();
        ASSERT_TRUE(config);
        app.state = new_state(*config, clock.clock());
        app.state.hooks = host::editor_hooks(host::library_dirs());
        app.state.default_name = app.state.hooks.default_name(AssetKind::Sprite);
        auto folder = host::tracks_dir();
        ASSERT_TRUE(folder);
        tracks = EditorTracks{*folder, profile.file(), track_worker::start()};
        tracks.install_hooks(app.state);
        app.handle(event::Resized{W, H});
    }

    EditorLayout layout() const { return app.layout(); }

    void click(std::int64_t x, std::int64_t y) {
        app.handle(event::PointerMoved{static_cast<double>(x), static_cast<double>(y)});
        app.handle(event::Button{MouseButton::Left, true});
        app.handle(event::Button{MouseButton::Left, false});
    }
    void key(KeyCode code, std::string text = "") { app.handle(event::Key{code, std::move(text), false}); }
    void type(std::string_view text) {
        for (const char c : text) key(KeyCode::Character, std::string(1, c));
    }
    // The frame loop's part: the queued track request goes out and its reply comes back.
    void round_trip() {
        tracks.send_request(app.state);
        auto reply = tracks.worker->replies.recv_for(30s);
        ASSERT_TRUE(reply);
        apply_track_reply(app.state, *reply, clock.now());
    }
    // The centre of settings row `row`'s value column at a fraction of the slider.
    std::pair<std::int64_t, std::int64_t> setting_at(std::size_t row, double fraction) const {
        const EditorLayout l = layout();
        return {l.settings.x + SLIDER_LEFT + static_cast<std::int64_t>(fraction * SLIDER_LEN),
                l.settings.y + 24 + 24 * static_cast<std::int64_t>(row - l.settings_scroll) + 12};
    }

    void expect_screen(const std::string& step) {
        const EditorGrids grids = render_frame(W, H, app.state);
        Pixmap pixmap(W, H);
        for (std::size_t i = 3; i < pixmap.data.size(); i += 4) pixmap.data[i] = 255;
        blit::blit_grid_rows(grids.base, big, pixmap, 0, 0, 0, grids.base.rows, {});
        blit::blit_grid_rows(grids.overlay, small, pixmap, 0, 0, 0, grids.overlay.rows, {});
        const fs::path golden = GOLDENS / (std::to_string(W) + "x" + std::to_string(H) + "-" + step + ".png");
        if (std::getenv("ZEMBRIO_UPDATE_GOLDENS") != nullptr) {
            ASSERT_TRUE(png::write_rgba(golden, pixmap.data, W, H));
            return;
        }
        const std::string bytes = read_file(golden);
        ASSERT_FALSE(bytes.empty()) << golden;
        auto decoded =
            image::decode_rgba(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(decoded) << golden;
        ASSERT_EQ(decoded->width, W);
        ASSERT_EQ(decoded->height, H);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < pixmap.data.size(); ++i)
            differing += pixmap.data[i] != decoded->pixels[i];
        EXPECT_EQ(differing, 0u) << step << ": bytes differing from " << golden;
    }
};

TEST_P(Screens, ScriptedSession) {
    // DRAW: a short stroke on the canvas, saved as a drawn sprite for ASSIGN below.
    const EditorLayout draw = layout();
    app.handle(event::PointerMoved{static_cast<double>(draw.canvas_view.x + 16 * 4 + 8),
                                   static_cast<double>(draw.canvas_view.y + 24 * 3 + 12)});
    app.handle(event::Button{MouseButton::Left, true});
    for (int c = 5; c < 12; ++c)
        app.handle(event::PointerMoved{static_cast<double>(draw.canvas_view.x + 16 * c + 8),
                                       static_cast<double>(draw.canvas_view.y + 24 * 3 + 12)});
    app.handle(event::Button{MouseButton::Left, false});
    click(draw.side_strip.x + 16, draw.side_strip.y + 24 * 21 + 12);  // the colour RED
    click(draw.canvas_view.x + 16 * 6 + 8, draw.canvas_view.y + 24 * 5 + 12);
    ASSERT_TRUE(app.state.hooks.save(to_drawn_doc(app.state), AssetKind::Sprite, "duck-a"));
    expect_screen("draw");

    // CFG: FPS CAP stepped right, BALLOON RADIUS dragged, MESSAGE typed and committed by Escape.
    key(KeyCode::F1);
    key(KeyCode::ArrowDown);
    key(KeyCode::ArrowRight);
    EXPECT_EQ(app.state.status, "SAVED FPS CAP");
    expect_screen("cfg-step");
    auto [x0, y0] = setting_at(7, 0.5);
    app.handle(event::PointerMoved{static_cast<double>(x0), static_cast<double>(y0)});
    app.handle(event::Button{MouseButton::Left, true});
    auto [x1, y1] = setting_at(7, 0.25);
    app.handle(event::PointerMoved{static_cast<double>(x1), static_cast<double>(y1)});
    app.handle(event::Button{MouseButton::Left, false});
    // A quarter of 4..128 is 4 + round(0.25 × 124) = 35.
    EXPECT_EQ(app.state.config.balloons.balloon_radius_rows, 35u);
    for (int i = 0; i < 14; ++i) key(KeyCode::ArrowDown);  // the cursor onto MESSAGE scrolls it into view
    auto [tx, ty] = setting_at(15, 0.1);
    click(tx, ty);
    type("hello-parade");
    expect_screen("cfg-typing");
    key(KeyCode::Escape);
    EXPECT_EQ(app.state.status, "SAVED MESSAGE");
    EXPECT_EQ(read_file(profile.file()), after_cfg(35));
    expect_screen("cfg-message");

    // TRK: notes toggled and one undone, saved by the real worker, then chosen for the parade.
    key(KeyCode::Escape);
    key(KeyCode::F3);
    const EditorLayout trk = layout();
    ASSERT_EQ(app.state.trk.strip_len, 64u);
    const auto step_at = [&](std::uint64_t step) {
        click(trk.canvas_view.x + 16 * static_cast<std::int64_t>(step) + 8, trk.canvas_view.y + 24 + 12);
    };
    step_at(0);
    click(trk.side_strip.x + 20, trk.side_strip.y + 24 * 4 + 12);  // E3
    step_at(4);
    step_at(8);
    click(trk.side_strip.x + 20, trk.side_strip.y + 24 * 7 + 12);  // G3
    step_at(12);
    step_at(63);
    app.handle(event::ModifiersChanged{{false, true}});
    key(KeyCode::Character, "z");
    app.handle(event::ModifiersChanged{{false, false}});
    EXPECT_EQ(app.state.status, "UNDONE");
    EXPECT_EQ(app.state.trk.notes.size(), 4u);
    type("my-tune");
    click(trk.save.x + 10, 10);
    round_trip();
    EXPECT_EQ(app.state.status, "SAVED my-tune");
    EXPECT_TRUE(fs::exists(*host::tracks_dir() / "my-tune.json"));
    EXPECT_EQ(track::load(*host::tracks_dir(), "my-tune")->size(), 4u);
    key(KeyCode::Enter);
    round_trip();
    EXPECT_EQ(app.state.status, "PARADE PLAYS my-tune");
    EXPECT_EQ(read_file(profile.file()), after_cfg(35) + "track = \"my-tune\"\n");
    expect_screen("trk");

    // ASSIGN: BIG 1 pointed at the saved sprite, then cleared.
    key(KeyCode::F2);
    const EditorLayout assign = layout();
    click(assign.target_list.x + 20, assign.target_list.y + 12);
    click(assign.asset_list.x + 20, assign.asset_list.y + 12);
    EXPECT_EQ(host::read_config()->assignments.big_1, "duck-a");
    expect_screen("assign");
    click(assign.clear.x + 20, assign.clear.y + 12);
    EXPECT_EQ(app.state.status, "CLEARED BIG 1");
    EXPECT_EQ(host::read_config()->assignments.big_1, std::nullopt);
    EXPECT_EQ(host::read_config()->audio.track, "my-tune");
    EXPECT_EQ(host::read_config()->message.text, "hello-parade");
    expect_screen("assign-clear");
}

INSTANTIATE_TEST_SUITE_P(Sizes, Screens, ::testing::Values(std::pair{1344u, 600u}, std::pair{1920u, 1200u}),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" +
                                    std::to_string(info.param.second);
                         });

}  // namespace
}  // namespace zembrio
