// The whole parade simulation and its render state: the duck train and its reactions, the
// balloon ring on rope pendulums, the weather, the note-track sequencer, a snapshot of the
// configuration with the art loaded for it, and the grids each frame is drawn into.
//
// A scene belongs to the thread that made it; nothing in it is shared. Time is simulated,
// never read from a clock, and all randomness comes from seeded generators, so the same
// configuration and frame times give the same grids.
//
// Every scene is built from a repaired configuration. The scene itself stays bounded on
// any configuration that reads (the train's wrap, the rope lines and the balloon disc do
// not grow with the numbers); the repair pass is what keeps the values meaningful:
// `loop_seconds` in (0.1, 600], `balloons.max` 1..5, `balloon_radius_rows` 1..128,
// `rope_min_big` ≥ `rope_min_small` ≥ 1 and `rope_max` ≥ `rope_min_big`, usable pendulum
// settings, `time_of_day` 0..1, `intensity` 0..2, `strip_steps` 1..4096, texts the block
// font can draw, and personality entries that name ducks with usable values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/audio/event.hpp"
#include "core/balloon.hpp"
#include "core/balloon_ring.hpp"
#include "core/blit.hpp"
#include "core/block_font.hpp"
#include "core/config.hpp"
#include "core/drawn.hpp"
#include "core/font.hpp"
#include "core/grid.hpp"
#include "core/layer.hpp"
#include "core/parade.hpp"
#include "core/scene_art.hpp"
#include "core/track.hpp"
#include "core/weather.hpp"

namespace zembrio {

// One fixed simulation step, and the same float widened where it is added to the
// double-precision clocks.
inline constexpr float STEP = 0.008333334f;
inline constexpr double STEP_WIDE = static_cast<double>(STEP);
// Ten simulated minutes: the most one tick simulates after a stall.
inline constexpr std::uint64_t MAX_STEPS_PER_TICK = 72000;

enum class ContentLayer : std::uint8_t { Sky = 0, Grass = 1, Message = 2, Weather = 3 };

// "sky", "grass", "message", "weather".
std::string_view name(ContentLayer layer);

using ContentLayers = std::array<std::pair<bool, ContentLayer>, 4>;

// Which content layers a configuration turns on, in layer order.
ContentLayers content_layers(const Config& config);

// A snow fall holding a train place: it stops there and its gait freezes at `phase`.
struct SnowFreeze {
    std::size_t place = 0;
    float phase = 0.0f;
    bool operator==(const SnowFreeze&) const = default;
};

struct Scene {
    Parade parade{};
    Weather weather{};
    std::optional<SnowFreeze> snow_freeze{};
    std::optional<std::size_t> click_stop{};  // held by a shift-click until its Stop reaction ends
    std::array<DuckReaction, TRAIN_PLACES> reactions{};
    NoteSequencer sequencer{};
    Config config{};                         // the snapshot the scene was built or last updated with
    Grid grid{};                             // the main grid, redrawn every frame
    Grid hud{};                              // cols × 5: the custom message
    Grid night{};                            // stars and moon, rebuilt with the size or the configuration
    std::vector<BackdropLayer> backdrops{};  // at most 3
    std::array<Pendulum, RING_SLOTS> pendulums{};
    std::array<float, RING_SLOTS> rope_lengths{};  // rows
    std::vector<std::optional<Sprite>> ring{};     // clamp([balloons] max, 1, 5) slots, fixed for life
    std::size_t ring_next = 0;
    std::size_t ring_filled = 0;
    std::vector<balloon::DiscOffset> disc_cache{};  // the built-in balloon disc for disc_radii
    std::array<float, 2> disc_radii{};              // (0, 0) forces a rebuild
    std::vector<std::uint8_t> disc_glyphs{};        // the built-in balloon's cell at each disc offset
    std::array<std::optional<DrawnAsset>, TRAIN_PLACES> duck_art{};
    std::array<std::optional<Sprite>, RING_SLOTS> balloon_art{};
    std::optional<Sprite> grass_tile{};
    std::array<std::optional<DrawnAsset>, 2> decorations{};  // big, small
    ContentLayers content_layers{};
    std::vector<AudioEvent> pending_audio{};  // queued since the owner last took them
    std::string exit_hint_text{};
    std::optional<std::string> input_line{};  // set by the parade window before a tick
    std::optional<std::string> stats_text{};  // the days counter, set by the parade window
    std::optional<std::vector<Rgb>> sky_rows{};
    std::optional<std::filesystem::path> tracks_folder{};
    std::optional<std::array<std::filesystem::path, 4>> kind_folders{};
    SceneArtSource art_source{};
    std::int64_t grass_row = 0;
    Rgb grass_colour{90, 200, 90};
    double distance = 0.0;  // cells marched; scrolls the backdrops
    double last_moving_seconds = 0.0;
    double anim_clock = 0.0;     // drives the gait, the snow-freeze phase and the note steps
    double message_clock = 0.0;  // since the message text last changed
    double step_accumulator = 0.0;
    bool input_skip_traced = false;
    std::array<std::int64_t, TRAIN_PLACES> rain_anchors{};  // scratch for the rain band
    // Scratch for the weather's drops, flakes and bolt, drawn apart so that the ropes pass
    // behind them; all spaces again once a frame is drawn.
    Grid weather_grid{};

    // A scene ready to tick for a grid of cols × rows cells of cell_w × cell_h pixels (a
    // size of 0 counts as 1). Loads the art the configuration names through `source` and
    // writes the track trace lines.
    Scene(const Config& config, std::uint64_t cols, std::uint64_t rows, std::uint32_t cell_w,
          std::uint32_t cell_h, const AssetFolders& folders, SceneArtSource source = {});

    // Takes a reloaded configuration without restarting the train.
    void apply_config(const Config& config, const AssetFolders& folders);
    // A new grid size; the train keeps its share of the way along the loop.
    void resize(std::uint64_t cols, std::uint64_t rows, std::uint32_t cell_w, std::uint32_t cell_h);
    // Simulates dt seconds in fixed steps, then draws the frame.
    void tick(float dt);
    // Sets the strip length and loads the configured note track.
    void sync_track(const Config& config);
    // One trace line naming the layers that are on.
    void trace_layers() const;
    // Draws one frame into the main and HUD grids (and the sky row colours).
    void render_grids();

    // The train (core/parade.cpp).
    float duck_phase(std::size_t place) const;
    DuckBox duck_box(std::size_t place) const;
    std::optional<std::size_t> hit_test(std::int64_t col, std::int64_t row) const;
    void poke_duck(std::size_t place, bool shift);
    // The first [[personality]] entry whose slot is this train place, if any.
    const PersonalityConfig* personality(std::size_t place) const;

    // The balloon ring (core/balloon_ring.cpp).
    std::size_t add_balloon(Sprite sprite);
    std::array<float, 2> balloon_position(std::size_t k, float ry) const;

    // Where the (trimmed) custom message goes, or none.
    std::optional<block_font::MessagePlacement> message_placement(std::string_view text) const;
    // Replaces the night layer for the current size and configuration.
    void rebuild_night_layer();

    // Backdrop layers (core/layer.cpp): the first three tiles become layers 0, 1, 2 (the
    // rest are dropped), replacing the installed ones; both steps are traced.
    void set_backdrops(std::vector<BackdropTile> tiles);
    // One band per layer, in layer order, stacked upwards from the grass row.
    std::vector<BackdropBand> backdrop_bands() const;
    // Rebuilds each layer's grid from its kept tile for the current grid size.
    void rebuild_backdrops();

    // Composition (core/blit.cpp): the layers under the parade grid (the night layer when it
    // shows, then the backdrop bands at their scroll offsets), and the whole frame.
    std::vector<BlitLayer> blit_layers() const;
    // The font must be made for the grid's cell size and the pixmap be the grid's size in
    // pixels (anything else is clipped).
    void render_to_pixmap(Font& font, Pixmap& pixmap) const;

    // Drawn art for the configuration (core/scene_art.cpp), with a trace line for every
    // name that cannot be used.
    std::array<std::optional<DrawnAsset>, TRAIN_PLACES> load_duck_art(const Config& config) const;
    std::array<std::optional<Sprite>, RING_SLOTS> load_balloon_art(const Config& config) const;
    std::optional<Sprite> load_grass_tile(const Config& config) const;
    std::optional<DrawnAsset> load_decoration(const Config& config, SizeClass which) const;

  private:
    void load_art();
    void queue_effect(SoundEffect effect);
    void simulate_step();
    void draw_grass(std::int64_t& band_rows);
    void draw_ducks();
    void draw_shadows();
    void draw_balloons();
    void draw_weather_behind();
    void draw_ropes(std::span<const char32_t> behind);
    void draw_texts();
};

}  // namespace zembrio
