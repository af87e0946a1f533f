// The drawing editor's whole state, kept platform-free: the asset being drawn, the
// canvas and its poses, tool and colour, names, status, undo history, draft bookkeeping,
// scrolls and the panels' state. It calls no operating-system service: time comes from
// the clock handed to new_state, and the drawn-asset store and config.toml are reached
// only through the optional EditorHooks, so a state without hooks still works (default
// names "<kind>-1", empty elements, no lists).
//
// The state is a plain struct; each module of this folder is a set of free functions on
// it: state and canvas here; strokes, poses, assign, drafts; settings_panel (CFG) and
// note_strip (TRK); layout (regions and hit test); render (the body, base grid) and
// top_bar (the top bar and status band, overlay grid); app, the platform-neutral event
// handler.
// Left to the editor process and its window (src/editor/): creating the window and its
// grids, translating platform events into app's event records, presenting the grids, and
// the frame loop (draft_timer and the draft worker, save_asset a frame after
// save_requested, write_config_edit, EditorTracks::send_request and take_replies, the
// close with flush_track_save).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/config.hpp"
#include "core/config_error.hpp"
#include "core/drawn.hpp"
#include "core/editor/assign.hpp"
#include "core/editor/clock.hpp"
#include "core/editor/drafts.hpp"
#include "core/editor/strokes.hpp"
#include "core/grid.hpp"
#include "core/settings.hpp"
#include "core/track.hpp"

namespace zembrio::editor {

enum class EditorMode : std::uint8_t { DRAW = 0, ASSIGN = 1, CFG = 2, TRK = 3 };

inline constexpr std::uint8_t SIZE_BIG = 0;
inline constexpr std::uint8_t SIZE_SMALL = 1;

inline constexpr std::array<char32_t, 19> TOOL_GLYPHS{U'X', U'x', U'.', U'/', U'\\', U'o', U'O',
                                                      U'`', U'_', U'-', U'~', U'|',  U'+', U'*',
                                                      U',', U'<', U'>', U'^', U'#'};

struct NamedColour {
    std::string_view name;
    Rgb rgb;
};
inline constexpr std::array<NamedColour, 8> COLOURS{{{"WHITE", {255, 255, 255}},
                                                     {"RED", {255, 80, 80}},
                                                     {"GREEN", {80, 255, 80}},
                                                     {"YELLOW", {255, 255, 80}},
                                                     {"BLUE", {80, 80, 255}},
                                                     {"MAGENTA", {255, 80, 255}},
                                                     {"CYAN", {80, 255, 255}},
                                                     {"GREY", {128, 128, 128}}}};

// The canvas of a balloon: the disc of the configured radius.
struct BalloonDisc {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    float rx = 0.0f;
    float ry = 0.0f;
    bool operator==(const BalloonDisc&) const = default;
};
// r = the radius in rows (0 counts as 1), rx = max(round(1.5 r), 2), 2 rx + 1 by 2 r + 1.
BalloonDisc balloon_disc(std::uint32_t radius_rows);

// What a write into config.toml through a hook came to: the failure's text (none when it
// was written), and whether it was written without the backup of the file it replaced.
struct ConfigWrite {
    std::optional<std::string> error;
    bool backup_missed = false;

    // A failure's text, or none: what most writes give.
    ConfigWrite(std::optional<std::string> failure = std::nullopt) : error(std::move(failure)) {}
    ConfigWrite(std::string failure) : error(std::move(failure)) {}
    ConfigWrite(std::optional<std::string> failure, bool missed)
        : error(std::move(failure)), backup_missed(missed) {}
};

// The editor process installs these from the shell's store hooks; all start absent.
struct EditorHooks {
    std::function<std::string(AssetKind)> default_name;
    std::function<std::vector<drawn::DocEntry>(AssetKind)> list;
    std::function<std::expected<void, DrawnError>(const DrawnAsset&, AssetKind, std::string_view)> save;
    std::function<std::expected<DrawnAsset, DrawnError>(AssetKind, std::string_view)> load;
    ReadConfigHook read_config;
    // Writes an assignment edit into config.toml; the error text on failure.
    std::function<std::optional<std::string>(const AssignEdit&)> apply_edit;
    // Sets one key of config.toml (table empty for the top level) to a TOML literal.
    std::function<ConfigWrite(std::string_view table, std::string_view key, std::string_view literal)>
        set_key;
    // The tracks folder's names, one track's notes, and a save on the calling thread;
    // absent when the editor has no tracks folder.
    std::function<std::vector<std::string>()> list_tracks;
    std::function<std::expected<NoteMap, TrackError>(std::string_view)> load_track;
    std::function<std::expected<void, TrackError>(std::string_view, const NoteMap&)> save_track;
    // Runs a PERSONALITY action ("randomise", "reset") on config.toml.
    std::function<ConfigWrite(std::string_view action)> personality;
};

// The settings panel's fields, at their starting values.
struct CfgPanel {
    std::uint64_t cursor = 0;
    std::uint64_t scroll = 0;
    std::optional<std::size_t> typing_row{};  // the text row being typed into
    std::string text_buffer{};
    std::optional<std::size_t> open_dropdown{};
    std::optional<std::pair<std::size_t, SettingValue>> pending{};  // (row, value) to commit
    bool text_editing = false;                                      // a keystroke has reached text_buffer
};

// One note edit: the step's note before and after.
struct NoteEdit {
    std::uint64_t step = 0;
    std::optional<Note> before{};
    std::optional<Note> after{};
    bool operator==(const NoteEdit&) const = default;
};

namespace track_request {
// `edits` is the strip's edit count when the save was queued, echoed by the reply.
struct Save {
    std::string name;
    NoteMap notes;
    std::uint64_t edits = 0;
    bool operator==(const Save&) const = default;
};
struct Load {
    std::string name;
    bool operator==(const Load&) const = default;
};
struct Select {
    std::string name;
    bool operator==(const Select&) const = default;
};
}  // namespace track_request
using TrackRequest = std::variant<track_request::Save, track_request::Load, track_request::Select>;

namespace track_reply {
struct Saved {
    std::string name;
    std::uint64_t edits = 0;
    bool operator==(const Saved&) const = default;
};
struct Loaded {
    std::string name;
    NoteMap notes;
    bool operator==(const Loaded&) const = default;
};
struct Selected {
    std::string name;
    bool operator==(const Selected&) const = default;
};
struct Failed {
    std::string action;  // "SAVE", "LOAD", "SELECT"
    std::string error;
    bool operator==(const Failed&) const = default;
};
}  // namespace track_reply
using TrackReply =
    std::variant<track_reply::Saved, track_reply::Loaded, track_reply::Selected, track_reply::Failed>;

// The note strip's fields, at their starting values.
struct TrkPanel {
    std::string track_name{};
    NoteMap notes{};
    std::uint64_t strip_len = 263;
    std::size_t palette = 0;
    std::vector<std::string> track_names{};
    // 0 nothing loaded yet, 1 the notes match the last load or save, 2 edited since.
    std::uint8_t notes_state = 0;
    std::vector<NoteEdit> note_undo{};  // oldest first, at most 200
    std::vector<NoteEdit> note_redo{};
    std::uint64_t note_edits = 0;  // every edit, undo and redo counts one
    std::optional<TrackRequest> track_request{};
    // The track the notes were loaded from or last saved as: the one name a SAVE may
    // write over. None after a failed load.
    std::optional<std::string> loaded_name{};
    // What folding the loaded track onto the strip hid, so that a SAVE writes it whole:
    // the notes no slot shows, by their own step, and each slot showing a note from a
    // later step, with that step.
    NoteMap unseen{};
    std::map<std::uint64_t, std::uint64_t> slot_steps{};
};

struct EditorState {
    EditorMode mode = EditorMode::DRAW;
    AssetKind kind = AssetKind::Sprite;
    std::uint8_t size = SIZE_BIG;
    std::uint64_t element = 1;  // 1-based: DUCK 1-11, BALLOON 1-5, DECO 1-2; 1 for grass
    std::uint64_t frames_wanted = 1;
    std::uint64_t frame_index = 0;
    std::uint64_t tool = 1;
    std::uint64_t colour = 0;
    std::optional<std::uint64_t> open_dropdown{};  // 0 kind, 1 size, 2 frames, 3 element

    Sprite canvas{};
    std::vector<Sprite> stored_frames{};   // the poses stored, each cut to the runtime frame
    std::vector<Sprite> pending_frames{};  // a loaded document's frames not yet on the canvas
    std::optional<Sprite> ghost{};         // the pose stored last, drawn faintly
    BalloonDisc disc{};
    std::vector<std::uint8_t> disc_mask{};  // only while drawing a balloon
    std::optional<Stroke> stroke{};
    UndoHistory history{};

    std::string name{};  // as typed; empty means default_name
    std::string default_name{};
    std::optional<std::string> loaded_name{};
    std::string info_line{};
    std::optional<std::string> status{};
    Instant status_at{};

    bool draft_due = false;
    std::optional<Instant> draft_deadline{};
    std::vector<DraftAction> draft_actions{};
    std::optional<std::pair<AssetKind, std::string>> last_draft{};
    std::optional<std::string> offered_draft{};
    bool save_requested = false;

    std::uint64_t scroll_x = 0;
    std::uint64_t scroll_y = 0;
    std::uint64_t saved_scroll_x = 0;
    std::uint64_t side_scroll = 0;

    Config config{};
    AssignmentsConfig assignments{};
    std::optional<AssignEdit> config_edit{};
    Clock clock{};
    EditorHooks hooks{};

    AssignPanel assign{};
    CfgPanel cfg{};
    TrkPanel trk{};
};

EditorState new_state(const Config& config, Clock clock);

// The state's clock; the zero instant when it has none.
Instant now(const EditorState& state);

// Canvas size by kind and size, and the rows that can be painted (and scrolled).
std::uint64_t canvas_cols(const EditorState& state);
std::uint64_t canvas_rows(const EditorState& state);
std::uint64_t paintable_rows(const EditorState& state);
std::optional<SizeClass> size_class(const EditorState& state);

void reset_canvas(EditorState& state);
// A blank canvas of the kind's size (spaces in white).
Sprite blank_canvas(const EditorState& state);
// Copies the non-space cells of `frame` onto the canvas where the cell exists.
void paste_ink(Sprite& canvas, const Sprite& frame);

// "SPRITE", "BALLOON", "GRASS", "DECORATION".
std::string_view kind_label(AssetKind kind);

void choose_option(EditorState& state, std::uint64_t dropdown, std::uint64_t index);
// Whether a top-bar header can open: kind always, size and frames for a sprite or a
// decoration, the element unless the kind is grass.
bool header_enabled(const EditorState& state, std::uint64_t header);
void set_kind(EditorState& state, AssetKind kind);
void set_size(EditorState& state, std::uint8_t size);
// Options of the element dropdown: 2 big ducks, 9 small, 5 balloons, 2 decorations, none.
std::uint64_t element_count(const EditorState& state);
void pick_element(EditorState& state, std::uint64_t index);
void load_document(EditorState& state, const DrawnAsset& asset, const std::string& name);
std::optional<std::string> assigned_name(const EditorState& state);

std::string dropdown_label(const EditorState& state, std::uint64_t dropdown);
std::string tool_label(std::uint64_t index);
void refresh_status(EditorState& state);
void set_status(EditorState& state, std::string text);
void set_status_at(EditorState& state, std::string text, Instant at);
// Whether the status message is still on screen at `at`.
bool status_shown(const EditorState& state, Instant at);
void show_canvas(EditorState& state);

void scroll_x(EditorState& state, std::int32_t delta, std::uint64_t visible);
void scroll_y(EditorState& state, std::int32_t delta, std::uint64_t visible);
void scroll_assets(EditorState& state, std::int32_t delta, std::uint64_t visible);

}  // namespace zembrio::editor
