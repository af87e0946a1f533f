// Where everything of the editor window lies, in window pixels, derived from the window
// size and a few fields of the state; and which target a pointer position means. Both
// are pure values recomputed at every use (each press, frame and scroll step).
#pragma once

#include <array>
#include <cstdint>
#include <variant>

#include "core/editor/state.hpp"

namespace zembrio::editor {

// Base-grid cells are 16 × 24 pixels, overlay cells 6 × 10.
inline constexpr std::int64_t BASE_CELL_W = 16;
inline constexpr std::int64_t BASE_CELL_H = 24;
inline constexpr std::int64_t OVERLAY_CELL_W = 6;
inline constexpr std::int64_t OVERLAY_CELL_H = 10;
// The slider track begins this far right of the settings panel's edge and is this long;
// the value column ends at 768.
inline constexpr std::int64_t SLIDER_LEFT = 288;
inline constexpr std::int64_t SLIDER_LEN = 288;
inline constexpr std::int64_t VALUE_COLUMN_END = 768;

struct EditorRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;

    bool contains(std::int64_t px, std::int64_t py) const {
        return x <= px && px < x + static_cast<std::int64_t>(w) && y <= py && py < y + static_cast<std::int64_t>(h);
    }
    std::int64_t right() const { return x + static_cast<std::int64_t>(w); }
    std::int64_t bottom() const { return y + static_cast<std::int64_t>(h); }
    bool operator==(const EditorRect&) const = default;
};

struct EditorLayout {
    std::array<EditorRect, 4> headers{};  // kind, size, frames, element
    EditorRect canvas_view{};
    EditorRect side_strip{};
    EditorRect top_bar{};
    EditorRect status_band{};
    std::uint64_t scroll_y = 0;  // clamped, cells
    std::uint64_t scroll_x = 0;
    EditorRect name_field{};
    EditorRect save{};
    EditorRect assign_button{};
    EditorRect draw_button{};
    EditorRect target_list{};
    EditorRect asset_list{};
    EditorRect clear{};
    EditorRect cfg_button{};
    EditorRect trk_button{};
    EditorRect settings{};
    std::uint64_t settings_scroll = 0;  // clamped first visible settings row
    std::uint64_t settings_rows = 0;    // visible settings rows
    std::uint64_t body_rows = 0;
    std::uint64_t visible_cols = 0;

    static EditorLayout compute(std::uint32_t width, std::uint32_t height, const EditorState& state);
    bool operator==(const EditorLayout&) const = default;
};

namespace hit {
struct DropdownHeader { std::uint64_t header; bool operator==(const DropdownHeader&) const = default; };
struct DropdownOption {
    std::uint64_t header;
    std::uint64_t option;
    bool operator==(const DropdownOption&) const = default;
};
struct Tool { std::uint64_t index; bool operator==(const Tool&) const = default; };
struct Colour { std::uint64_t index; bool operator==(const Colour&) const = default; };
struct Cell {
    std::uint64_t col;
    std::uint64_t row;
    bool operator==(const Cell&) const = default;
};
struct NameField { bool operator==(const NameField&) const = default; };
struct Save { bool operator==(const Save&) const = default; };
struct AssignButton { bool operator==(const AssignButton&) const = default; };
struct DrawButton { bool operator==(const DrawButton&) const = default; };
struct Target { std::uint64_t index; bool operator==(const Target&) const = default; };
struct Asset { std::uint64_t index; bool operator==(const Asset&) const = default; };
struct Clear { bool operator==(const Clear&) const = default; };
struct CfgButton { bool operator==(const CfgButton&) const = default; };
struct SettingSlider { std::uint64_t row; bool operator==(const SettingSlider&) const = default; };
struct SettingToggle { std::uint64_t row; bool operator==(const SettingToggle&) const = default; };
struct SettingText { std::uint64_t row; bool operator==(const SettingText&) const = default; };
struct SettingDropdown { std::uint64_t row; bool operator==(const SettingDropdown&) const = default; };
struct SettingAction { std::uint64_t row; bool operator==(const SettingAction&) const = default; };
struct SettingOption {
    std::uint64_t row;
    std::uint64_t option;
    bool operator==(const SettingOption&) const = default;
};
struct TrkButton { bool operator==(const TrkButton&) const = default; };
struct PaletteNote { std::uint64_t index; bool operator==(const PaletteNote&) const = default; };
struct StripStep { std::uint64_t step; bool operator==(const StripStep&) const = default; };
struct Track { std::uint64_t index; bool operator==(const Track&) const = default; };
struct Nothing { bool operator==(const Nothing&) const = default; };
}  // namespace hit

using EditorHit =
    std::variant<hit::DropdownHeader, hit::DropdownOption, hit::Tool, hit::Colour, hit::Cell, hit::NameField,
                 hit::Save, hit::AssignButton, hit::DrawButton, hit::Target, hit::Asset, hit::Clear,
                 hit::CfgButton, hit::SettingSlider, hit::SettingToggle, hit::SettingText,
                 hit::SettingDropdown, hit::SettingAction, hit::SettingOption, hit::TrkButton,
                 hit::PaletteNote, hit::StripStep, hit::Track, hit::Nothing>;

// The target under the pointer in the state's mode; the first rule that matches wins.
EditorHit hit_test(const EditorLayout& layout, const EditorState& state, std::int64_t x, std::int64_t y);

// The options of a top-bar dropdown: kind 4, size 2, frames 4, the element's count.
std::uint64_t dropdown_option_count(const EditorState& state, std::uint64_t header);

// Columns and drawable rows of what the view shows: the strip in TRK, else the canvas.
std::uint64_t content_cols(const EditorState& state);
std::uint64_t content_rows(const EditorState& state);

}  // namespace zembrio::editor
