/*
 * Runs an animated character scene of ducks, balloons, weather, sky and text, and draws it into
 * grids of cells. tick turns frame time into fixed simulation steps and then redraws the grids
 * from the state those steps left. The constructor, apply_config and resize rebuild what is
 * derived from the settings and the size, such as layer switches, art and the night layer, and do
 * so in an order where later parts read earlier ones. Drawing order matters as well, because
 * several stages fill only cells that are still blank. Sounds are not played here but queued in
 * pending_audio.
 */
#include "core/scene.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/sky.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/numeric.hpp"
#include "core/util/text.hpp"

namespace zembrio {
namespace {

constexpr Rgb HINT_COLOUR{140, 140, 140};
constexpr Rgb DAYS_COLOUR{170, 170, 190};
// Message colour over a bright sky row, where white would hardly show; draw_texts picks it above a
// luminance of 0.5.
constexpr Rgb MESSAGE_ON_BRIGHT{25, 35, 60};

// The built-in grass band's first two rows, repeated across the width.
constexpr std::array<char32_t, 111> GRASS_A = [] {
    std::array<char32_t, 111> a{};
    a.fill(U' ');
    for (std::size_t i : {0, 18, 52, 85, 110}) a[i] = U'|';
    for (std::size_t i : {2, 20, 54, 87}) a[i] = U'/';
    for (std::size_t i : {16, 50, 83, 108}) a[i] = U'\\';
    return a;
}();
// This row repeats after 109 columns and GRASS_A after 111, so the two shift against each other on
// a wide grid: column 109 starts this row again while GRASS_A is still at its index 109.
constexpr std::u32string_view GRASS_B =
    U"|/...~_,.-~-.,\\|/..-~-'-~-..~~._,.-~-.,\\|/..-~-'-~-..~~._,.-~-.,\\|/..-~-'-~-..~~._,.-~-.,\\|/"
    U"..-~-'-~-..~~.."
    U"\\|";
static_assert(GRASS_B.size() == 109);

// Raises a zero size to one, so that grids have at least one cell and strip lengths are not zero.
std::uint64_t at_least_one(std::uint64_t v) { return std::max<std::uint64_t>(v, 1); }

std::int64_t grass_row_for(std::uint64_t rows) {
    // The grass starts four fifths of the way down: 40 rows give row 32, and a single row gives 0.
    // The cap comes before the multiplication so that times 4 cannot overflow.
    return static_cast<std::int64_t>(std::min<std::uint64_t>(rows, INT64_MAX / 4) * 4 / 5);
}

std::uint8_t channel(float v) {
    // The clamp must come before the cast, since converting a float outside the target's range is
    // undefined behaviour.
    return static_cast<std::uint8_t>(clamp_float(round_half_away(v), 0.0f, 255.0f));
}

Rgb scaled(Rgb c, float f) {
    return {channel(static_cast<float>(c.r) * f), channel(static_cast<float>(c.g) * f),
            channel(static_cast<float>(c.b) * f)};
}

// Every cell a white space. White is all bytes 255, so the colours clear as one block.
void clear(Grid& g) {
    // The memset below writes raw bytes over the colours, which is right only while Rgb is three
    // bytes without padding.
    static_assert(sizeof(Rgb) == 3);
    // Spaces by doubling copies: libc's block copy is far faster than a store per cell.
    const std::size_t n = g.chars.size();
    std::size_t done = std::min<std::size_t>(n, 64);
    std::fill_n(g.chars.begin(), done, U' ');
    while (done < n) {
        // For 200 cells the filled part grows from 64 to 128 and then by the last 72. Taking the
        // smaller of the two lengths keeps source and target from overlapping, as memcpy demands,
        // and stops at the end of the buffer.
        const std::size_t step = std::min(done, n - done);
        std::memcpy(g.chars.data() + done, g.chars.data(), step * sizeof(char32_t));
        done += step;
    }
    if (!g.colors.empty())
        std::memset(static_cast<void*>(g.colors.data()), 0xFF, g.colors.size() * sizeof(Rgb));
}

// Number of animation steps completed at this clock. sync_track and simulate_step both use it, so
// the sequencer's last_step and its due notes are counted on one scale.
std::uint64_t whole_steps(double clock) {
    return saturating_cast<std::uint64_t>(std::floor(clock * ANIMATION_RATE));
}

// A block-font character's advance (a–z fold to A–Z; no glyph takes no room).
std::uint64_t advance_of(char32_t c) {
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    const auto g = block_font::glyph(static_cast<std::uint32_t>(c));
    // A glyph 5 columns wide advances 6, which leaves a free column before the next one.
    return g ? static_cast<std::uint64_t>(g->width) + 1 : 0;
}

}  // namespace

std::string_view name(ContentLayer layer) {
    // There is no default label, so a compiler can warn when a new layer is missing; the return
    // after the switch serves values outside the enum.
    switch (layer) {
        case ContentLayer::Sky:
            return "sky";
        case ContentLayer::Grass:
            return "grass";
        case ContentLayer::Message:
            return "message";
        case ContentLayer::Weather:
            return "weather";
    }
    return "sky";
}

// The entries must stand in the order of the ContentLayer values, because layer_on uses the value
// as an index. A message of nothing but blanks counts as switched off.
ContentLayers content_layers(const Config& config) {
    return {{
        {config.sky.enabled, ContentLayer::Sky},
        {true, ContentLayer::Grass},
        {!text::trim(config.message.text).empty(), ContentLayer::Message},
        {config.weather.mode != WeatherMode::Off, ContentLayer::Weather},
    }};
}

namespace {
bool layer_on(const ContentLayers& layers, ContentLayer which) {
    return layers[static_cast<std::size_t>(which)].first;
}
}  // namespace

Scene::Scene(const Config& cfg, std::uint64_t cols, std::uint64_t rows, std::uint32_t cell_w,
             std::uint32_t cell_h, const AssetFolders& folders, SceneArtSource source)
    : art_source(std::move(source)) {
    kind_folders = folders.kinds;
    tracks_folder = folders.tracks;
    const std::size_t ring_length =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(cfg.balloons.max, 1, RING_SLOTS));
    config = cfg;
    const std::uint64_t c = at_least_one(cols);
    const std::uint64_t r = at_least_one(rows);
    grid = Grid(c, r, cell_w, cell_h);
    // Pendulums and rope lengths are set up for the full RING_SLOTS, not just ring_length, because
    // simulate_step swings them all.
    for (std::size_t k = 0; k < RING_SLOTS; ++k) {
        pendulums[k] = Pendulum::at_rest(k);
        rope_lengths[k] = balloon_rope_length(config.balloons, k);
    }
    ring.assign(ring_length, std::nullopt);
    grass_row = grass_row_for(r);  // the art loaders do not need it, the night layer does
    load_art();
    // The namespace is spelled out because the member of the same name hides the free function.
    content_layers = zembrio::content_layers(config);
    weather = Weather(config.weather);
    hud = Grid(c, 5, cell_w, cell_h);
    grass_colour = sky::grass_colour(config);
    exit_hint_text = block_font::filter(config.exit_hint);
    // A one-cell placeholder until rebuild_night_layer makes the real one at the end, when grid,
    // grass_row and the layer switches are set.
    night = Grid(1, 1, cell_w, cell_h);
    parade = Parade::create(c, config.loop_seconds);
    sequencer = NoteSequencer{};
    // The strip is set before sync_track runs, so that call sees no change of length and goes
    // straight on to loading the track.
    sequencer.strip = at_least_one(config.audio.strip_steps);
    sync_track(config);
    rebuild_night_layer();
}

void Scene::load_art() {
    duck_art = load_duck_art(config);
    balloon_art = load_balloon_art(config);
    grass_tile = load_grass_tile(config);
    // Index 0 serves the first two train places and index 1 the rest, as draw_ducks chooses them.
    decorations[0] = load_decoration(config, SizeClass::Big);
    decorations[1] = load_decoration(config, SizeClass::Small);
}

// Takes new settings without restarting the scene: grid size, animation clock, train position and
// pendulums carry on, while art, layers, night layer and weather are made anew. The message clock
// restarts only when the text itself changed, so an unrelated setting does not bring a faded
// message back.
void Scene::apply_config(const Config& cfg, const AssetFolders& folders) {
    kind_folders = folders.kinds;
    tracks_folder = folders.tracks;
    const std::string old_message = config.message.text;
    // Old and new values must be compared before config is overwritten below. Rope lengths are
    // worked out again only if one of these three limits changed.
    const bool ropes_changed = config.balloons.rope_min_small != cfg.balloons.rope_min_small ||
                               config.balloons.rope_min_big != cfg.balloons.rope_min_big ||
                               config.balloons.rope_max != cfg.balloons.rope_max;
    config = cfg;
    grass_colour = sky::grass_colour(config);
    exit_hint_text = block_font::filter(config.exit_hint);
    parade.set_loop_seconds(config.loop_seconds);
    if (ropes_changed) {
        for (std::size_t k = 0; k < RING_SLOTS; ++k)
            rope_lengths[k] = balloon_rope_length(config.balloons, k);
    }
    // Emptied here and in resize, so that no disc kept from the old settings or the old grid size
    // is used again.
    disc_cache.clear();
    disc_radii = {0.0f, 0.0f};
    load_art();
    content_layers = zembrio::content_layers(config);
    rebuild_night_layer();
    weather = Weather(config.weather);
    sync_track(config);
    if (config.message.text != old_message) message_clock = 0.0;
    trace_layers();
}

void Scene::resize(std::uint64_t cols, std::uint64_t rows, std::uint32_t cell_w, std::uint32_t cell_h) {
    const std::uint64_t c = at_least_one(cols);
    const std::uint64_t r = at_least_one(rows);
    grid = Grid(c, r, cell_w, cell_h);
    hud = Grid(c, 5, cell_w, cell_h);
    grass_row = grass_row_for(r);
    // Keeps the train at the same fraction of its loop when the width changes. With whole at 100
    // and the width going from 100 to 200 columns, the loop grows from 200 to 300, and a head at
    // 0, halfway round, moves to 50, which is halfway again.
    if (c != parade.cols) {
        const float back = parade.lags[TRAIN_PLACES - 1];
        const float whole = back + static_cast<float>(TRAIN_LENGTH);
        const float old_loop = static_cast<float>(parade.cols) + static_cast<float>(TRAIN_LENGTH) + back;
        const float new_loop = static_cast<float>(c) + static_cast<float>(TRAIN_LENGTH) + back;
        parade.head_x = (parade.head_x + whole) / old_loop * new_loop - whole;
        parade.cols = c;
    }
    disc_cache.clear();
    disc_radii = {0.0f, 0.0f};
    // The ground may have more or less room now, so draw_texts may report a skipped input line
    // once more.
    input_skip_traced = false;
    // Must follow the new grid and grass_row, which it reads for its size.
    rebuild_night_layer();
    rebuild_backdrops();
}

// Needs calling after a change to the sky switch, the time of day, the grid or grass_row, since
// the layer is computed from them here and then kept.
void Scene::rebuild_night_layer() {
    night = sky::night_layer(layer_on(content_layers, ContentLayer::Sky), config.sky.time_of_day, grid.cols,
                             grass_row, grid.cell_w, grid.cell_h);
}

void Scene::queue_effect(SoundEffect effect) { pending_audio.push_back(AudioEvent::effect(effect)); }

// Brings the sequencer in line with the configured strip length and track. Without a configured
// track the notes are cleared; if the folder, the loader or the file fails, the notes already
// there stay and the reason is traced.
void Scene::sync_track(const Config& cfg) {
    const std::uint64_t strip = at_least_one(cfg.audio.strip_steps);
    if (strip != sequencer.strip) {
        NoteSequencer fresh;
        // The new sequencer is marked as started at the current step. Otherwise a changed strip
        // length would make steps from before now count as due.
        fresh.started = true;
        fresh.last_step = whole_steps(anim_clock);  // nothing already past plays again
        fresh.notes = track::wrap_notes(sequencer.notes, strip);
        fresh.strip = strip;
        sequencer = std::move(fresh);
    }
    const float loop = config.loop_seconds;
    if (grid.cols > 0 && std::isfinite(loop) && loop > 0.0f) {
        const float cols = static_cast<float>(grid.cols);
        // cols / loop is the speed in columns a second, so this is the time to cross the grid plus
        // the train's own length, at six steps a second. With 200 columns, a train of 100 and a
        // loop of 20 seconds that is 300 / 10 * 6 = 180 steps. The figure is just traced; the
        // configured strip stays in force.
        const float window_f = (cols + static_cast<float>(TRAIN_LENGTH)) / (cols / loop) * 6.0f;
        const std::uint64_t window = saturating_cast<std::uint64_t>(window_f);
        if (window != 0 && window != strip) {
            trace::info(format("scene.strip: {} steps configured, the crossing window is {} on this monitor",
                               strip, window));
        }
    }
    if (!cfg.audio.track) {
        sequencer.notes.clear();
        return;
    }
    const std::string& name = *cfg.audio.track;
    if (!tracks_folder || !art_source.load_track) {
        trace::info(format("scene: the track {} is ignored: no track folder", name));
        return;
    }
    auto loaded = art_source.load_track(*tracks_folder, name);
    if (!loaded) {
        trace::info(format("scene: the track {} is ignored: {}", name, loaded.error()));
        return;
    }
    sequencer.notes = track::wrap_notes(*loaded, strip);
    trace::info(
        format("scene.track: {} loaded, {} note(s) on a {}-step strip", name, sequencer.notes.size(), strip));
}

void Scene::trace_layers() const {
    std::string on;
    for (const auto& [enabled, layer] : content_layers) {
        if (!enabled) continue;
        if (!on.empty()) on += ", ";
        on += name(layer);
    }
    trace::info(format("scene.layers: [{}] weather={} effect_time={:.2}", on, name(weather.effect),
                       weather.effect_time));
}

std::optional<block_font::MessagePlacement> Scene::message_placement(std::string_view text) const {
    // The placement is told whether stats text is shown, so it is asked for afresh on each draw
    // rather than stored.
    return block_font::message_placement(config.message.position, grass_row, grid.cols, grid.rows,
                                         stats_text.has_value(), text);
}

// ---------------------------------------------------------------------------------------
// Simulation

void Scene::tick(float dt) {
    // Frame time is saved up and spent in fixed steps, so the simulation does not depend on the
    // frame rate: a frame worth 2.5 steps runs two and leaves half a step for the next. A zero,
    // negative or non-finite dt adds nothing, yet the grids are still redrawn.
    if (std::isfinite(dt) && dt > 0.0f) {
        step_accumulator += static_cast<double>(dt);
        for (std::uint64_t n = 0; n < MAX_STEPS_PER_TICK && step_accumulator >= STEP_WIDE; ++n)
            simulate_step();
        // Time beyond the cap is dropped, not carried.
        if (step_accumulator >= STEP_WIDE) step_accumulator = 0.0;
    }
    render_grids();
}

void Scene::simulate_step() {
    // The step pays for itself here; the loop in tick has no other way, short of its cap, to come
    // to an end.
    step_accumulator -= STEP_WIDE;
    message_clock += STEP_WIDE;
    anim_clock += STEP_WIDE;

    for (std::size_t i = 0; i < TRAIN_PLACES; ++i) {
        DuckReaction& r = reactions[i];
        if (r.kind == ReactionKind::Idle) continue;
        const float t = fmin32(r.t + STEP, REACTION_SECONDS);
        // While below the threshold the reaction just ages. At the threshold it turns Idle, and
        // draw_ducks goes back to the walking phase.
        if (t < REACTION_RUNNING_BELOW) {
            r.t = t;
            continue;
        }
        const ReactionKind old = r.kind;
        r.kind = ReactionKind::Idle;
        // The hold is released only if it belongs to this place, so the end of an older reaction
        // does not free a duck that was stopped later.
        if (old == ReactionKind::Stop && click_stop == i) click_stop.reset();
    }

    std::optional<std::size_t> target;
    // A duck fallen in the snow outranks a clicked one. The click is not forgotten and takes over
    // again if it still holds when the fall ends.
    if (snow_freeze) {
        target = snow_freeze->place;
    } else if (click_stop) {
        target = click_stop;
    }
    parade.stop =
        target ? std::optional<std::size_t>(std::min<std::size_t>(*target, TRAIN_PLACES - 1)) : std::nullopt;

    parade.advance(STEP);

    // Distance follows the change in the parade's moving_seconds, not STEP, so a step that does
    // not raise that counter adds none. The old value is updated even when the difference is
    // unusable, so one bad step does not spoil the next.
    const double delta = parade.moving_seconds - last_moving_seconds;
    last_moving_seconds = parade.moving_seconds;
    if (std::isfinite(delta) && delta > 0.0) distance += delta * static_cast<double>(parade.speed());

    // Weather moves after the parade, so a fall that begins in this step stops the parade from the
    // next step on.
    weather.advance(STEP);

    if (weather.snow_fall_active()) {
        const std::size_t p = static_cast<std::size_t>(*weather.fall_duck);
        // The freeze is made once per fallen duck. Making it anew each step would let the stored
        // phase run on with anim_clock instead of holding the pose.
        if (!snow_freeze || snow_freeze->place != p) {
            snow_freeze =
                SnowFreeze{p, static_cast<float>(static_cast<double>(p) + anim_clock * ANIMATION_RATE)};
        }
    } else {
        // Queued on the step where the fall ends; the reset below keeps it from sounding again.
        if (snow_freeze) queue_effect(SoundEffect::Splosh);
        snow_freeze.reset();
    }

    if (weather.effect == WeatherEffect::Lightning) {
        // Below the single-precision 1.5: the first 1.5 s of every 4 s.
        const bool want = rem_euclid(weather.effect_time, 4.0) < 1.4999999403953552;
        // Acting on the change alone gives one thunder per stop rather than one per step. An
        // effect time of 5.0 is 1.0 into its cycle and stops the parade; 6.0 is 2.0 in and lets it
        // move.
        if (want != parade.paused) {
            trace::info(format("scene.parade {}", want ? "stopped" : "moving"));
            if (want) queue_effect(SoundEffect::Thunder);
        }
        parade.paused = want;
    } else if (parade.paused) {
        // Lightning can end in the middle of a stop, and without this branch the parade would stay
        // paused.
        trace::info("scene.parade moving");
        parade.paused = false;
    }

    for (const Note& note : track::due_notes(sequencer, whole_steps(anim_clock))) {
        // A strip step lasts a sixth of a second, so a note of 3 steps sounds for about 0.5 s.
        pending_audio.push_back(AudioEvent::note(note.pitch, note.velocity,
                                                 static_cast<float>(note.duration_steps) * 0.16666667f));
    }

    for (std::size_t k = 0; k < RING_SLOTS; ++k) pendulums[k].step(config.balloons, rope_lengths[k]);
}

// ---------------------------------------------------------------------------------------
// Rendering

void Scene::render_grids() {
    const bool weather_on = layer_on(content_layers, ContentLayer::Weather);
    if (layer_on(content_layers, ContentLayer::Sky)) {
        std::vector<Rgb> rows = sky::row_colours(config.sky.time_of_day, grid.rows, grass_row);
        // The flash fills the first half second of each four-second cycle, inside the 1.5 seconds
        // for which simulate_step stops the parade.
        const bool flash = weather.effect == WeatherEffect::Lightning &&
                           rem_euclid(weather.effect_time, 4.0) < 0.4999999850988388;
        sky::tint_rows(rows, weather.effect, flash,
                       static_cast<std::uint64_t>(std::max<std::int64_t>(grass_row, 0)));
        sky_rows = std::move(rows);
    } else {
        // An empty sky_rows tells the later stages that there is no sky; draw_texts then blends
        // its message against black.
        sky_rows.reset();
    }

    clear(grid);

    // The drops and the bolt lie behind all other art and take only the rows above the
    // grass, where nothing else reads the grid: drawn apart and copied into the empty
    // cells once the balloons and ropes are in, they look as if drawn first, yet stop no
    // rope (which leaves their cells to them).
    if (weather_on) {
        // The scratch grid is made again only when its size differs. Between frames it relies on
        // draw_weather_behind having blanked it.
        if (weather_grid.cols != grid.cols || weather_grid.rows != grid.rows)
            weather_grid = Grid(grid.cols, grid.rows, grid.cell_w, grid.cell_h);
        weather.draw_particles(weather_grid, static_cast<float>(anim_clock), sky_rows.has_value());
        weather.draw_bolt(weather_grid);
    }

    // draw_grass replaces this with the height of the band it drew, which the weather calls below
    // need, so it has to run before them.
    std::int64_t band_rows = 4;
    draw_grass(band_rows);
    weather.draw_band(grid, grass_row, band_rows);
    draw_ducks();
    draw_shadows();
    if (weather_on) {
        for (std::size_t k = 0; k < TRAIN_PLACES; ++k) rain_anchors[k] = duck_anchor(parade, k);
        weather.draw_rain_band(grid, grass_row, static_cast<std::uint64_t>(band_rows), rain_anchors,
                               static_cast<float>(anim_clock));
    }
    draw_balloons();
    // An empty span means that there is no weather for the ropes to take into account.
    draw_ropes(weather_on ? std::span<const char32_t>(weather_grid.chars) : std::span<const char32_t>{});
    if (weather_on) draw_weather_behind();
    draw_texts();
}

// Copies the weather into the empty cells and blanks the scratch grid for the next frame.
// Most cells hold no weather: blocks of spaces are passed over with one test each.
void Scene::draw_weather_behind() {
    constexpr std::size_t kBlock = 16;
    // The shorter length bounds the loop, so one index is valid in both grids.
    const std::size_t n = std::min(grid.chars.size(), weather_grid.chars.size());
    char32_t* const w = weather_grid.chars.data();
    for (std::size_t b = 0; b < n; b += kBlock) {
        const std::size_t e = std::min(n, b + kBlock);
        char32_t ink = 0;
        // XOR with a space gives zero for a blank cell alone, so the OR over the block stays zero
        // only if its 16 cells are all blank.
        for (std::size_t i = b; i < e; ++i) ink |= w[i] ^ U' ';
        if (ink == 0) continue;
        for (std::size_t i = b; i < e; ++i) {
            if (w[i] == U' ') continue;
            if (grid.chars[i] == U' ') {
                grid.chars[i] = w[i];
                grid.colors[i] = weather_grid.colors[i];
            }
            // Blanked even when art hid it and nothing was copied; a leftover mark would show up
            // in a later frame once the art had moved on.
            w[i] = U' ';
        }
    }
}

void Scene::draw_grass(std::int64_t& band_rows) {
    const std::int64_t rows = static_cast<std::int64_t>(grid.rows);
    const std::uint64_t cols = grid.cols;
    // put does not check its row, so callers must test it first. On a grid of 5 rows the grass
    // starts at row 4 and the other three rows of the built-in band fall away.
    const auto put = [&](std::int64_t row, std::uint64_t col, char32_t ch, Rgb colour) {
        const std::size_t cell = static_cast<std::size_t>(static_cast<std::uint64_t>(row) * cols + col);
        grid.chars[cell] = ch;
        grid.colors[cell] = colour;
    };
    const auto on_grid = [&](std::int64_t row) { return row >= 0 && row < rows; };
    if (!grass_tile) {
        band_rows = 4;
        const Rgb half = scaled(grass_colour, 0.5f);
        for (std::uint64_t i = 0; i < cols; ++i) {
            if (on_grid(grass_row)) put(grass_row, i, GRASS_A[i % GRASS_A.size()], grass_colour);
            if (on_grid(grass_row + 1)) put(grass_row + 1, i, GRASS_B[i % GRASS_B.size()], grass_colour);
            if (on_grid(grass_row + 2) && i % 6 == 0) {
                // A tuft stands in every sixth column and the three marks take turns: column 0
                // gets the double quote, 6 the comma, 12 the apostrophe, and 18 the double quote
                // again.
                static constexpr char32_t TUFTS[] = {U'"', U',', U'\''};
                put(grass_row + 2, i, TUFTS[(i / 6) % 3], grass_colour);
            }
            if (on_grid(grass_row + 3) && i % 3 == 0) put(grass_row + 3, i, U'.', half);
        }
        return;
    }
    const Sprite& tile = *grass_tile;
    // At least one row is reported even for a tile without rows, so the later cast to unsigned
    // gets a positive number.
    band_rows = static_cast<std::int64_t>(std::clamp<std::uint64_t>(tile.rows, 1, INT64_MAX));
    // Must come before the loop, which divides by the tile's width.
    if (tile.cols == 0) return;
    // Taking the shorter array keeps the reads in range when a tile has fewer characters or
    // colours than its size claims.
    const std::size_t cells = std::min(tile.chars.size(), tile.colors.size());
    for (std::uint64_t r = 0; r < tile.rows; ++r) {
        const std::int64_t row = grass_row + static_cast<std::int64_t>(r);
        if (row < 0) continue;
        if (row >= rows) break;
        for (std::uint64_t i = 0; i < cols; ++i) {
            // Columns wrap round the tile: with a tile 40 wide, grid column 85 shows tile column
            // 5.
            const std::size_t src = static_cast<std::size_t>(r * tile.cols + i % tile.cols);
            if (src >= cells || tile.chars[src] == U' ') continue;
            put(row, i, tile.chars[src], tile.colors[src]);
        }
    }
}

void Scene::draw_ducks() {
    for (std::size_t i = 0; i < TRAIN_PLACES; ++i) {
        const PersonalityConfig* entry = personality(i);
        const DuckBox box = duck_box(i);
        const DuckReaction& r = reactions[i];
        // A reacting duck holds the phase stored with its reaction, so its legs do not go on
        // walking.
        float phase = r.kind != ReactionKind::Idle ? r.frozen_phase : duck_phase(i);
        const float squash = r.squash();
        const float flash = r.flash();
        std::int64_t h = 0;
        if (const auto& art = duck_art[i]) {
            const std::int64_t count =
                static_cast<std::int64_t>(std::max<std::size_t>(art->frames.size(), 1));
            // The Euclidean remainder keeps the frame in range for a negative phase too: -0.5
            // floors to -1, which is frame 3 of 4. The count is at least 1, so an empty list does
            // not divide by zero.
            h = rem_euclid(saturating_cast<std::int64_t>(std::floor(phase)), count);
            const std::uint64_t frame = static_cast<std::uint64_t>(h);
            // The choice runs in order: the art's own reaction frame, then a squashed walking
            // frame for art without one, then the plain frame. Art that has a reaction frame is
            // therefore not squashed.
            if (art->reaction && r.running()) {
                // A document with a reaction frame shows it while the reaction runs.
                grid.stamp(*art->reaction, box.x, box.y);
            } else if (squash > 0.0f && !art->reaction) {
                grid.stamp_squashed(art->frames, box.x, box.y, frame, squash);
            } else if (!art->frames.empty()) {
                grid.stamp(art->frames[frame % art->frames.size()], box.x, box.y);
            }
        } else {
            const std::size_t frame = builtin_duck_frame(phase);
            // Kept for the decoration below, so that it moves in step with the built-in duck as
            // well.
            h = static_cast<std::int64_t>(frame);
            const Rgb base = entry && entry->color ? *entry->color : DEFAULT_DUCK_COLOUR;
            draw_builtin_duck(grid, i < 2, frame, box.x, box.y, flash_colour(base, flash), squash);
        }
        // Stamped after the duck so that it lies on top. Its frame count may differ from the
        // duck's, hence the second remainder: frame 5 with 4 decoration frames shows frame 1.
        if (const auto& deco = decorations[i < 2 ? 0 : 1]; deco && !deco->frames.empty()) {
            grid.stamp(deco->frames[static_cast<std::size_t>(h) % deco->frames.size()], box.x, box.y);
        }
    }
}

void Scene::draw_shadows() {
    // With the ground row off the grid there is nowhere to put shadows, and base would point
    // outside the arrays.
    if (grass_row < 0 || static_cast<std::uint64_t>(grass_row) >= grid.rows) return;
    const Rgb shadow = scaled(grass_colour, 0.45f);
    const std::size_t base = static_cast<std::size_t>(static_cast<std::uint64_t>(grass_row) * grid.cols);
    const std::int64_t cols = static_cast<std::int64_t>(grid.cols);
    for (std::size_t i = 0; i < TRAIN_PLACES; ++i) {
        const DuckBox box = duck_box(i);
        // The marks sit just left of the middle: a box at 10 with width 12 has its middle at 16
        // and gets columns 13, 14 and 15.
        const std::int64_t mid = box.x + static_cast<std::int64_t>(box.width / 2);
        for (std::int64_t dx = 3; dx >= 1; --dx) {
            const std::int64_t c = mid - dx;
            if (c < 0 || c >= cols) continue;
            const std::size_t cell = base + static_cast<std::size_t>(c);
            // Grass and ducks are already drawn and keep their cells; the shadow takes blank ones.
            if (grid.chars[cell] != U' ') continue;
            grid.chars[cell] = U'`';
            grid.colors[cell] = shadow;
        }
    }
}

void Scene::draw_texts() {
    clear(hud);
    const std::int64_t cols = static_cast<std::int64_t>(grid.cols);
    const std::int64_t rows = static_cast<std::int64_t>(grid.rows);

    const std::string_view message = text::trim(config.message.text);
    if (layer_on(content_layers, ContentLayer::Message) && !message.empty()) {
        const float fade = config.message.fade_seconds;
        // The message is opaque for fade_seconds and then fades over one more second: with 5,
        // alpha is 1 up to 5.0 s, 0.5 at 5.5 s and 0 from 6.0 s. A value of zero or less keeps it
        // for good.
        const double alpha =
            fade <= 0.0f ? 1.0 : clamp_float(static_cast<double>(fade + 1.0f) - message_clock, 0.0, 1.0);
        const auto placement = alpha > 7.006492321624085e-46 ? message_placement(message) : std::nullopt;
        if (placement) {
            Rgb back{0, 0, 0};
            const std::size_t row = static_cast<std::size_t>(std::max<std::int64_t>(placement->row, 0));
            if (sky_rows && row < sky_rows->size()) back = (*sky_rows)[row];
            // The weights follow the eye's sensitivity to red, green and blue. A sky row of (140,
            // 180, 255) comes to about 0.69 and gets the dark text colour.
            const float luminance =
                (0.299f * static_cast<float>(back.r) + 0.587f * static_cast<float>(back.g) +
                 0.114f * static_cast<float>(back.b)) /
                255.0f;
            const Rgb target = luminance > 0.5f ? MESSAGE_ON_BRIGHT : Rgb::white();
            const float a = static_cast<float>(std::min(alpha, 1.0));
            // Blends from the background to the target, since the cells have no transparency: 255
            // over 55 at alpha 0.5 gives 155.
            const auto mix = [a](std::uint8_t t, std::uint8_t b) {
                return channel((static_cast<float>(t) - static_cast<float>(b)) * a + static_cast<float>(b));
            };
            const Rgb colour{mix(target.r, back.r), mix(target.g, back.g), mix(target.b, back.b)};
            // The hud is a grid of its own, so the text starts at its row 0; the placement's row
            // served here just to look up the sky colour.
            hud.draw_block_text(placement->col, 0, message, colour);
        }
    }

    const std::int64_t hint_width = static_cast<std::int64_t>(block_font::text_width(exit_hint_text));
    // At the right the hint leaves one column free: 80 columns and a width of 30 put it at 49. A
    // hint wider than the grid starts at column 0 and loses its end, not its beginning.
    const std::int64_t hint_x =
        config.hint_corner == HintCorner::BottomLeft ? 1 : std::max<std::int64_t>(cols - hint_width - 1, 0);
    grid.draw_block_text(hint_x, rows - 6, exit_hint_text, HINT_COLOUR);

    if (stats_text && rows - 12 >= 0) grid.draw_block_text(1, rows - 12, *stats_text, DAYS_COLOUR);

    if (!input_line) return;
    if (rows - grass_row > 12) {
        std::u32string line = text::decode_utf8_lossy(*input_line);
        // Shows the end of the input, where typing happens: start moves back from the end while
        // the characters still fit. With a limit of 20 and advances of 6, three characters take 18
        // and a fourth would need 24, so the last three are shown.
        std::size_t start = line.size();
        if (cols <= 2) {
            start = line.size();
        } else {
            // The cast is sound because cols is more than 2 in this branch.
            const std::uint64_t limit = static_cast<std::uint64_t>(cols - 2);
            std::uint64_t width = 0;
            while (start > 0 && width + advance_of(line[start - 1]) <= limit) {
                width += advance_of(line[start - 1]);
                --start;
            }
            if (start == line.size() && !line.empty())
                start = line.size() - 1;  // even the last alone is too wide
        }
        grid.draw_block_text(2, grass_row + 8, text::encode_utf8(std::u32string_view(line).substr(start)),
                             HINT_COLOUR);
    } else if (!input_skip_traced) {
        // Traced once, not on each frame; resize clears the flag.
        input_skip_traced = true;
        trace::info(format("scene.input skipped: rows {} ground {} need {}", rows, grass_row, 13));
    }
}

}  // namespace zembrio
