// The surgical editor of config.toml: changes only the value or the lines an edit
// concerns, so the user's comments, blank lines, key order, unknown keys and line endings
// stay byte for byte. Not a TOML parser: it sees header lines, key lines and bracket
// depth line by line (one key per line; dotted keys and inline tables are not followed),
// and skips what stands inside strings, multi-line ones included. Pure text in, text
// out; none means the edit cannot be made in that text. The file operations built on it
// live in src/config/config_files.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config.hpp"

namespace zembrio {

// One edit of a table: a key selector and the literal to set, none removing the key.
struct KeyEdit {
    std::string key;
    std::optional<std::string> value;
    bool operator==(const KeyEdit&) const = default;
};

// (key, literal) pairs of a rendered block; a pair without a literal is skipped.
using KeyValues = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct TextSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const TextSpan&) const = default;
};

namespace config_edit {

std::string_view detect_line_ending(std::string_view text);
std::string_view strip_comment(std::string_view line);
bool is_header_line(std::string_view line);
std::optional<std::string> table_header_name(std::string_view line);
std::optional<std::string> array_header_name(std::string_view line);
std::int32_t bracket_depth(std::string_view text);
bool top_level_has_key(std::string_view text, std::string_view name);
// Whether a [[name]] header stands in the text (outside multi-line strings).
bool has_array_table(std::string_view text, std::string_view name);
std::optional<TextSpan> find_table_span(std::string_view text, std::string_view table);
// From right after the key line's '=' to the end of the value (without a trailing
// comment on a single-line value). A selector "#n.key" names the key in the n-th of all
// the [[table]] tables, other tables between them not breaking the count.
std::optional<TextSpan> find_value_span(std::string_view text, std::string_view table,
                                        std::string_view selector);
std::string key_line(std::string_view key, std::string_view literal);
std::string replace_range(std::string_view text, std::size_t start, std::size_t end,
                          std::string_view replacement);
std::string insert_block_at(std::string_view text, std::size_t offset, std::string_view block);
std::string append_block(std::string_view text, std::string_view block);
std::optional<std::string> splice_value(std::string_view text, std::string_view table,
                                        std::string_view selector, std::string_view literal);
std::optional<std::string> set_key(std::string_view text, std::string_view table, std::string_view selector,
                                   std::string_view literal);
std::optional<std::string> apply_table_edits(std::string_view text, std::string_view table,
                                             const std::vector<KeyEdit>& edits);
std::optional<std::string> replace_array_tables(std::string_view text, std::string_view name,
                                                std::string_view block);

// The same edits, each checked with the TOML reader as it is made: a set key must read
// back as that key with exactly the literal at the place it was written, a removed key
// must be gone. This refuses edits the line scanner got wrong, such as a "header" that
// stands inside a multi-line string.
std::optional<std::string> checked_splice_value(std::string_view text, std::string_view table,
                                                std::string_view selector, std::string_view literal);
std::optional<std::string> checked_table_edits(std::string_view text, std::string_view table,
                                               const std::vector<KeyEdit>& edits);

// The [[name]] run replaced by the entries' tables (with the text's line ending), each
// literal checked to read back as its key in one of those tables.
std::optional<std::string> checked_replace_array_tables(std::string_view text, std::string_view name,
                                                        const std::vector<KeyValues>& entries);

// Blocks; every line ends with `le`.
std::string render_table_block(std::string_view table,
                               const std::optional<std::pair<std::string, std::string>>& pair,
                               std::string_view le);
std::string render_assignments_block(const KeyValues& pairs, std::string_view le);
std::string render_array_table_block(std::string_view name, const KeyValues& pairs, std::string_view le);
// slot, bob, gait_speed, phase_offset, hop and color (only when set); floats widened to
// 64 bits (a stored 0.35 is written 0.3499999940395355).
KeyValues personality_entries(const PersonalityConfig& p);

// The edit of one slot's [assignments] key: the name as a TOML string, none removing it.
KeyEdit slot_edit(const Slot& slot, const std::optional<std::string>& name);

// The whole-table and look edits of the file writers.
std::optional<std::string> rewrite_assignments_table(std::string_view text,
                                                     const AssignmentsConfig& assignments);
bool assignments_match(std::string_view text, const AssignmentsConfig& assignments);
// The slots that `added` names added to the text's assignments, in the form the text writes
// them: key lines at the end of the [assignments] table (appended when there is none),
// entries at the end of an inline table, lines after the last top-level dotted key. Every
// other byte stays. For slots that hold no name yet (the package import's merge). None when
// the text does not read, or the result does not read back as the text's assignments with
// those slots set (a form the scanner does not follow, such as a quoted table name).
std::optional<std::string> add_assignments(std::string_view text, const AssignmentsConfig& added);
std::optional<std::string> apply_look(std::string_view text, const Config& config);
std::optional<std::string> checked_apply_look(std::string_view text, const Config& config);
// Why the look cannot be written into a text that reads as TOML: the first of its tables
// (in the order the look is written) that, or whose name or one of whose look keys, stands
// in a form the line scanner does not follow (a table written inline or as dotted keys, a
// name in single quotes or with escapes), said as "the [message] table is written inline
// (message = { ... }), a form the editor cannot edit". None when the text shows no such
// form (or does not read).
std::optional<std::string> look_uneditable_form(std::string_view text, const Config& config);
// The same for one table and the keys an edit of it sets (the writers of single tables).
std::optional<std::string> table_uneditable_form(std::string_view text, std::string_view table,
                                                 const std::vector<std::string_view>& keys);
// The [[name]] tables of the entries, one after another, with `le`.
std::string render_array_tables(std::string_view name, const std::vector<KeyValues>& entries,
                                std::string_view le);

}  // namespace config_edit
}  // namespace zembrio
