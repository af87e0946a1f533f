#include "core/parade.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string_view>

#include "core/scene.hpp"
#include "core/slots.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/numeric.hpp"

namespace zembrio {

Parade Parade::create(std::uint64_t cols, float loop_seconds) {
    Parade p;
    p.cols = std::max<std::uint64_t>(cols, 1);
    p.loop_seconds = std::isfinite(loop_seconds) && loop_seconds > 0.0f ? loop_seconds : 20.0f;
    const float c = static_cast<float>(p.cols);
    p.head_x = std::fmin(0.03f * c, c);
    return p;
}

float Parade::speed() const {
    const float strides =
        round_half_away(static_cast<float>(cols) / loop_seconds / static_cast<float>(STRIDE));
    return fmax32(strides, 1.0f) * static_cast<float>(STRIDE);
}

void Parade::set_loop_seconds(float seconds) {
    if (!std::isfinite(seconds) || !(seconds > 0.0f)) return;
    if (std::fabs(seconds - loop_seconds) < 1.1920929e-7f) return;
    loop_seconds = seconds;
    const float v = speed();
    trace::info(format("parade: loop {:.2} s requested, stride-locked to {} cells/s (a {:.2} s loop)",
                       seconds, v, static_cast<float>(cols) / v));
}

void Parade::advance(float dt) {
    if (!std::isfinite(dt) || !(dt > 0.0f)) return;
    total_seconds += static_cast<double>(dt);
    if (paused) return;
    moving_seconds += static_cast<double>(dt);
    const float d = dt * speed();
    if (stop) {
        const std::size_t i = *stop;
        assert(i < TRAIN_PLACES);
        lags[i] = fmax32(lags[i] + d, lags[i > 0 ? i - 1 : 0]);
        for (std::size_t j = i + 1; j < TRAIN_PLACES; ++j) lags[j] = fmax32(lags[j], lags[j - 1]);
    } else {
        const float shrink = 2.0f * d;
        lags[0] = fmax32(lags[0] - shrink, 0.0f);
        for (std::size_t k = 1; k < TRAIN_PLACES; ++k)
            lags[k] = fmax32(fmax32(lags[k] - shrink, 0.0f), lags[k - 1]);
    }
    head_x -= d;
    // The train leaves the left edge completely before it re-enters on the right. One wrap
    // per step is all a usable configuration can need; a larger jump is reduced by the
    // remainder at once, so no speed can keep this loop turning.
    const float whole = lags[TRAIN_PLACES - 1] + static_cast<float>(TRAIN_LENGTH);
    if (head_x < -whole) {
        const float period = whole + static_cast<float>(cols);
        head_x += period;
        if (head_x < -whole) {
            float r = std::fmod(head_x + whole, period);
            if (r < 0.0f) r += period;
            head_x = r - whole;
            if (!std::isfinite(head_x) || head_x < -whole) head_x = static_cast<float>(cols);
        }
    }
}

std::int64_t duck_anchor(const Parade& parade, std::size_t k) {
    assert(k < TRAIN_PLACES);
    const float x = parade.head_x + static_cast<float>(SLOT_OFFSETS[k]) + parade.lags[k];
    return saturating_cast<std::int64_t>(std::floor(x));
}

float DuckReaction::progress() const { return clamp_float(t / REACTION_SECONDS, 0.0f, 1.0f); }

float DuckReaction::hop_curve() const {
    if (kind != ReactionKind::Hop || !running()) return 0.0f;
    const float f = progress();
    return -24.0f * f * (1.0f - f);
}

std::int64_t DuckReaction::hop_offset() const { return round_to<std::int64_t>(hop_curve()); }

float DuckReaction::squash() const {
    if (!running()) return 0.0f;
    const float f = progress();
    if (f <= 0.8f) return 0.0f;
    const float u = (f - 0.8f) / 0.19999999f;
    if (u <= 0.75f) {
        const float v = clamp_float(u / 0.75f, 0.0f, 1.0f);
        return (3.0f - 2.0f * v) * (v * v);
    }
    const float v = clamp_float((u - 0.75f) * 4.0f, 0.0f, 1.0f);
    return 1.0f - (3.0f - 2.0f * v) * (v * v);
}

float DuckReaction::flash() const {
    if (!running()) return 0.0f;
    return clamp_float(1.0f - progress(), 0.0f, 1.0f);
}

Rgb flash_colour(Rgb base, float flash) {
    const auto channel = [flash](std::uint8_t c) {
        const float v = round_half_away((255.0f - static_cast<float>(c)) * flash + static_cast<float>(c));
        return static_cast<std::uint8_t>(clamp_float(v, 0.0f, 255.0f));
    };
    return {channel(base.r), channel(base.g), channel(base.b)};
}

std::size_t builtin_duck_frame(float phase) {
    const std::int64_t whole = saturating_cast<std::int64_t>(std::floor(phase));
    return static_cast<std::size_t>(static_cast<std::uint64_t>(whole) & 3u);
}

// ---------------------------------------------------------------------------------------
// Built-in art. Each table line is "rows: ink columns", with ranges written a-b; rows that
// are not listed are empty. The leg tables replace rows of frame 0.

namespace {

constexpr std::string_view BIG_FRAME_0[] = {
    "3: 37-39, 50-52",
    "4: 34-35, 54-55",
    "5: 32, 57",
    "6: 30, 59",
    "7: 29, 60",
    "8: 28, 61",
    "9: 27, 62",
    "10: 26, 63",
    "11: 25, 64",
    "13: 24, 52, 65",
    "14: 24, 65",
    "15: 1-23",
    "16: 148",
    "17: 147",
    "18: 146, 148",
    "19: 65, 145, 148",
    "20: 65, 144, 148",
    "21: 64, 144, 148",
    "22: 64, 143",
    "23: 0-26, 63, 142",
    "24: 27, 62, 141",
    "25: 28, 61, 140, 147",
    "26: 29, 60, 74-90, 139, 147",
    "27: 31, 58, 60-65, 99-104, 147",
    "28: 33, 108-111, 138",
    "29: 35-36, 115-117, 137",
    "30: 39-42, 120-121, 136",
    "31: 39-40, 83-90, 124-125, 135, 146",
    "32: 36-37, 69-104, 127-128, 135, 146",
    "33: 33-34, 62-111, 130-131, 135, 146",
    "34: 31, 58-80, 93-115, 133, 136, 146",
    "35: 29, 54-70, 103-119, 135-136",
    "36: 27, 51-65, 108-122, 137",
    "37: 26, 49-62, 111-124",
    "38: 25, 48-59, 114-125, 145",
    "39: 24, 46-57, 116-127, 145",
    "40: 23, 46-56, 117-127, 145",
    "41: 45-56, 117-128",
    "42: 22, 45-56, 117-128",
    "43: 22, 46-56, 117-127",
    "44: 22, 46-57, 116-127, 144",
    "45: 48-59, 114-125, 142, 144",
    "46: 23, 49-62, 111-124, 141-142, 144",
    "47: 24, 51-65, 108-122, 140, 143-144",
    "48: 25, 54-70, 103-119, 139, 143",
    "49: 26, 58-80, 93-115, 138",
    "50: 27-28, 62-111, 136-137",
    "51: 29-30, 69-104, 134-135",
    "52: 31-32, 83-90, 132-133",
    "53: 34, 130",
    "54: 36-38, 126-128",
    "55: 40-41, 123-124",
    "56: 44-45, 119-120",
    "57: 48-51, 113-116",
    "58: 54-57, 107-110",
    "59: 62-68, 96-102",
    "60-68: 63-64, 105-106",
    "69: 61-64, 103-106",
};

constexpr std::string_view BIG_LEGS_1[] = {
    "60-68: 61-62, 107-108",
    "69: 59-62, 105-108",
};
constexpr std::string_view BIG_LEGS_2[] = {
    "60-65: 61-62, 105-106",
    "66: 59-62, 105-106",
    "67-68: 105-106",
    "69: 103-106",
};
constexpr std::string_view BIG_LEGS_3[] = {
    "60-65: 63-64, 107-108",
    "66: 63-64, 105-108",
    "67-68: 63-64",
    "69: 61-64",
};

constexpr std::string_view SMALL_FRAME_0[] = {
    "1: 19-25",
    "2: 16-17, 27-28",
    "3: 14-15, 29-30",
    "4: 13, 31",
    "6: 12, 26, 32",
    "8-9: 73-74",
    "10: 32, 72",
    "11: 0-13, 31, 71",
    "12: 13-14, 30-31, 70",
    "13: 15, 29, 31-50, 69, 73",
    "14: 16-17, 55-57, 68, 73",
    "15: 20, 60-62, 73",
    "16: 17-18, 33-53, 64-65, 67, 73",
    "17: 15, 28-36, 50-58, 66-68",
    "18: 13, 25-31, 55-61",
    "19: 12, 23-29, 57-63, 72",
    "20-21: 11, 23-28, 58-63, 72",
    "22: 11, 23-29, 57-63, 72",
    "23: 25-31, 55-61, 70-71",
    "24: 12-13, 28-36, 50-58, 69",
    "25: 14, 33-53, 67-68",
    "26: 16-17, 65-66",
    "27: 18-20, 62-63",
    "28: 22-24, 57-59",
    "29: 28-32, 50-54",
    "30-33: 31-32, 52-53",
    "34: 29-32, 50-53",
};

constexpr std::string_view SMALL_LEGS_1[] = {
    "30-33: 29-30, 54-55",
    "34: 27-30, 52-55",
};
constexpr std::string_view SMALL_LEGS_2[] = {
    "30: 29-30, 52-53",
    "31: 27-30, 52-53",
    "32-33: 52-53",
    "34: 50-53",
};
constexpr std::string_view SMALL_LEGS_3[] = {
    "30: 31-32, 54-55",
    "31: 31-32, 52-55",
    "32-33: 31-32",
    "34: 29-32",
};

std::size_t parse_number(std::string_view& s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    std::size_t v = 0;
    while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
        v = v * 10 + static_cast<std::size_t>(s.front() - '0');
        s.remove_prefix(1);
    }
    return v;
}

// "a" or "a-b" at the front of s.
std::pair<std::size_t, std::size_t> parse_range(std::string_view& s) {
    const std::size_t a = parse_number(s);
    if (!s.empty() && s.front() == '-') {
        s.remove_prefix(1);
        return {a, parse_number(s)};
    }
    return {a, a};
}

// Writes the lines of a table into the frame's rows; listed rows are replaced whole.
void apply_table(DuckFrame& frame, std::span<const std::string_view> table, std::size_t width) {
    for (std::string_view line : table) {
        const auto [first, last] = parse_range(line);
        assert(!line.empty() && line.front() == ':');
        line.remove_prefix(1);
        std::string row(width, ' ');
        while (!line.empty()) {
            const auto [a, b] = parse_range(line);
            assert(a <= b && b < width);
            for (std::size_t c = a; c <= b; ++c) row[c] = 'X';
            if (!line.empty() && line.front() == ',') line.remove_prefix(1);
        }
        for (std::size_t r = first; r <= last; ++r) frame[r] = row;
    }
}

std::array<DuckFrame, 4> build_frames(std::size_t width, std::size_t height,
                                      std::span<const std::string_view> base,
                                      std::span<const std::string_view> legs1,
                                      std::span<const std::string_view> legs2,
                                      std::span<const std::string_view> legs3) {
    DuckFrame frame0(height, std::string(width, ' '));
    apply_table(frame0, base, width);
    std::array<DuckFrame, 4> frames{frame0, frame0, frame0, frame0};
    apply_table(frames[1], legs1, width);
    apply_table(frames[2], legs2, width);
    apply_table(frames[3], legs3, width);
    return frames;
}

// Ink runs [begin, end) of each row of each frame, for drawing without scanning spaces.
struct Run {
    std::uint16_t begin;
    std::uint16_t end;
};
using FrameRuns = std::vector<std::vector<Run>>;

std::array<FrameRuns, 4> runs_of(const std::array<DuckFrame, 4>& frames) {
    std::array<FrameRuns, 4> out;
    for (std::size_t f = 0; f < 4; ++f) {
        for (const std::string& row : frames[f]) {
            std::vector<Run> runs;
            for (std::size_t c = 0; c < row.size();) {
                if (row[c] == ' ') {
                    ++c;
                    continue;
                }
                const std::size_t b = c;
                while (c < row.size() && row[c] != ' ') ++c;
                runs.push_back({static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(c)});
            }
            out[f].push_back(std::move(runs));
        }
    }
    return out;
}

const std::array<FrameRuns, 4>& big_runs() {
    static const std::array<FrameRuns, 4> runs = runs_of(big_duck_frames());
    return runs;
}
const std::array<FrameRuns, 4>& small_runs() {
    static const std::array<FrameRuns, 4> runs = runs_of(small_duck_frames());
    return runs;
}

}  // namespace

const std::array<DuckFrame, 4>& big_duck_frames() {
    static const std::array<DuckFrame, 4> frames =
        build_frames(BIG_DUCK_W, BIG_DUCK_H, BIG_FRAME_0, BIG_LEGS_1, BIG_LEGS_2, BIG_LEGS_3);
    return frames;
}

const std::array<DuckFrame, 4>& small_duck_frames() {
    static const std::array<DuckFrame, 4> frames =
        build_frames(SMALL_DUCK_W, SMALL_DUCK_H, SMALL_FRAME_0, SMALL_LEGS_1, SMALL_LEGS_2, SMALL_LEGS_3);
    return frames;
}

void draw_builtin_duck(Grid& grid, bool big, std::size_t frame, std::int64_t x, std::int64_t y, Rgb colour,
                       float squash) {
    const FrameRuns& rows = (big ? big_runs() : small_runs())[frame % 4];
    const std::int64_t n = static_cast<std::int64_t>(rows.size());
    const std::int64_t cols = static_cast<std::int64_t>(grid.cols);
    const std::int64_t grid_rows = static_cast<std::int64_t>(grid.rows);
    const float s = fmin32(squash, 1.0f);
    // Rows sink by at most a quarter of the frame, so a box this far off the grid draws
    // nothing; the checks also keep the sums below far from the 64-bit limits.
    const std::int64_t width =
        big ? static_cast<std::int64_t>(BIG_DUCK_W) : static_cast<std::int64_t>(SMALL_DUCK_W);
    if (y >= grid_rows || y < -2 * n || x >= cols || x < -width) return;
    for (std::int64_t k = 0; k < n; ++k) {
        std::int64_t dk = 0;
        if (squash > 0.0f) dk = round_to<std::int64_t>(static_cast<float>((n - 1) - k) * 0.25f * s);
        const std::int64_t row = y + k + dk;
        if (row < 0 || row >= grid_rows) continue;
        const std::size_t base = static_cast<std::size_t>(row) * grid.cols;
        for (const Run& run : rows[static_cast<std::size_t>(k)]) {
            const std::int64_t a = std::max<std::int64_t>(x + run.begin, 0);
            const std::int64_t b = std::min<std::int64_t>(x + run.end, cols);
            for (std::int64_t c = a; c < b; ++c) {
                grid.chars[base + static_cast<std::size_t>(c)] = U'X';
                grid.colors[base + static_cast<std::size_t>(c)] = colour;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// The train as the scene sees it: phases, boxes, hit tests and pokes.

namespace {

std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? INT64_MAX : INT64_MIN;
}
std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    return b < 0 ? INT64_MAX : INT64_MIN;
}

constexpr float TWO_PI_F = 6.2831855f;

}  // namespace

const PersonalityConfig* Scene::personality(std::size_t place) const {
    for (const PersonalityConfig& entry : config.personality) {
        const auto slot = Slot::parse(entry.slot);
        if (slot && slot->train_index() == place) return &entry;
    }
    return nullptr;
}

float Scene::duck_phase(std::size_t place) const {
    if (snow_freeze && snow_freeze->place == place) return snow_freeze->phase;
    const PersonalityConfig* entry = personality(place);
    const double gait = entry ? static_cast<double>(entry->gait_speed) : 1.0;
    const double offset = entry ? static_cast<double>(entry->phase_offset) : 0.0;
    return static_cast<float>(static_cast<double>(place) + anim_clock * ANIMATION_RATE * gait + offset);
}

DuckBox Scene::duck_box(std::size_t place) const {
    const std::size_t k = std::min(place, TRAIN_PLACES - 1);
    const bool big = place < 2;
    DuckBox box;
    box.width = big ? BIG_DUCK_W : SMALL_DUCK_W;
    box.height = big ? BIG_DUCK_H : SMALL_DUCK_H;
    box.x = sat_sub(duck_anchor(parade, k), static_cast<std::int64_t>(box.width / 2));

    const PersonalityConfig* entry = personality(place);
    const float bob = entry ? clamp_float(entry->bob, 0.0f, 8.0f) : 0.0f;
    const float hop = entry ? entry->hop : 0.0f;
    const float p = duck_phase(place);
    const float lift_f =
        std::sin(TWO_PI_F * p * 0.25f) * bob + fmax32(0.0f, std::sin(TWO_PI_F * p * 0.125f)) * hop;
    const std::int64_t lift = round_to<std::int64_t>(lift_f);

    const std::int64_t hop_offset = place < reactions.size() ? reactions[place].hop_offset() : 0;

    std::int64_t snow_drop = 0;
    if (parade.stop && snow_freeze && snow_freeze->place == place && weather.snow_fall_active()) {
        const double fallen = clamp_float((weather.elapsed - weather.fall_start) / 1.5, 0.0, 1.0);
        snow_drop = round_to<std::int64_t>(static_cast<float>(fallen));
    }
    std::int64_t y = sat_sub(grass_row, static_cast<std::int64_t>(box.height));
    y = sat_sub(y, lift);
    y = sat_add(y, hop_offset);
    box.y = sat_add(y, snow_drop);
    return box;
}

std::optional<std::size_t> Scene::hit_test(std::int64_t col, std::int64_t row) const {
    for (std::size_t i = 0; i < TRAIN_PLACES; ++i) {
        const DuckBox b = duck_box(i);
        const __int128 dx = static_cast<__int128>(col) - b.x;
        const __int128 dy = static_cast<__int128>(row) - b.y;
        if (dx >= 0 && dx < b.width && dy >= 0 && dy < b.height) return i;
    }
    return std::nullopt;
}

void Scene::poke_duck(std::size_t place, bool shift) {
    if (place >= TRAIN_PLACES) return;
    DuckReaction& r = reactions[place];
    if (r.kind == ReactionKind::Stop && click_stop == place) click_stop.reset();
    const float phase = duck_phase(place);
    r = DuckReaction{0.0f, std::isfinite(phase) ? phase : 0.0f,
                     shift ? ReactionKind::Stop : ReactionKind::Hop};
    queue_effect(SoundEffect::Cluck);
    if (shift) {
        click_stop = place;
    } else {
        queue_effect(SoundEffect::Chirp);
    }
}

}  // namespace zembrio
