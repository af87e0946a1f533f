/*
 * Packs the look of a Config into the bytes of a ZIP preset, reads such bytes back into a Config,
 * and writes a look into existing config.toml text. check_name, build and from_bytes report
 * failure through PresetError, whose variant keeps the cause until message() words it, while
 * apply_text and name_of_entry return an empty optional. build takes its name as already passed by
 * check_name and does not call it. The functions open no file and share no state between calls.
 */
#include "core/preset.hpp"

#include "core/config_edit.hpp"
#include "core/config_schema.hpp"
#include "core/package.hpp"
#include "core/util/overloaded.hpp"
#include "core/util/path_rules.hpp"
#include "core/util/text.hpp"

namespace zembrio {
namespace {

constexpr std::string_view kConfigEntry = "config.toml";

// Returning std::unexpected rather than an expected lets one helper serve functions with different
// result types. emplace picks the alternative by its type, so the variant must not hold the same
// type twice.
template <class V>
std::unexpected<PresetError> fail(V v) {
    PresetError e;
    e.value.template emplace<V>(std::move(v));
    return std::unexpected(std::move(e));
}

// The result is a view, so from_bytes keeps the archive in a local variable for as long as it
// parses the text.
std::expected<std::string_view, PresetError> read_text(const ZipArchive& archive, std::string_view name) {
    auto entry = archive.read(name);
    if (!entry) return fail(PresetError::Zip{entry.error()});
    if (!text::is_valid_utf8(*entry)) return fail(PresetError::NotUtf8{});
    return *entry;
}

}  // namespace

std::string PresetError::message() const {
    // The visitor has no catch-all, so a new alternative in the variant needs its own lambda here
    // before this compiles.
    return std::visit(
        Overloaded{
            [](const IllegalName& e) { return format("illegal preset name {:?}", e.name); },
            [](const Io& e) { return format("io error at {}: {}", e.path, e.error); },
            [](const Zip& e) { return e.error.message(); },
            [](const Manifest& e) { return e.error.message(); },
            [](const Parse& e) { return format("could not parse the preset's config: {}", e.error); },
            [](const Serialize& e) { return format("could not serialize the preset's config: {}", e.error); },
            [](const Config& e) { return e.error.text(); },
            [](const NotUtf8&) { return std::string("the preset carries an entry that is not UTF-8 text"); },
        },
        value);
}

namespace preset {

std::expected<std::string, PresetError> check_name(std::string_view name) {
    const std::string trimmed(text::trim(name));
    const auto refuse = [&] { return fail(PresetError::IllegalName{trimmed}); };
    // The limit counts bytes after trimming: 16 characters of three bytes each make 48 and pass,
    // 17 make 51 and are refused.
    if (trimmed.empty() || trimmed.size() > max_name_bytes) return refuse();
    if (trimmed.front() == '.' || trimmed.front() == '-') return refuse();
    const auto chars = text::decode_utf8(trimmed);
    if (!chars) return refuse();
    for (char32_t c : *chars) {
        // Testing decoded characters also catches U+0080 to U+009F, which UTF-8 spells in two
        // bytes.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return refuse();
        // The ASCII test must come before the cast to char: U+012A cut down to one byte would be
        // 0x2A, an asterisk, and be refused by mistake.
        if (c < 0x80 && std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) != std::string_view::npos)
            return refuse();
    }
    // "con.zembriopreset" would open the console, not a file.
    if (path_rules::is_reserved_device_name(trimmed)) return refuse();
    return trimmed;
}

std::expected<std::string, PresetError> build(std::string_view checked_name, const Config& config) {
    // Manifest and config.toml are both made from this reduced copy, so the two entries describe
    // the same look.
    const Config look = package::look_config(config);
    const Manifest manifest = package::shared_manifest(look, checked_name);
    if (auto v = manifest.validate(); !v) return fail(PresetError::Manifest{v.error()});
    auto json = manifest.to_json();
    if (!json) return fail(PresetError::Manifest{json.error()});
    ZipWriter zip;
    if (auto added = zip.add(package::manifest_entry, *json); !added)
        return fail(PresetError::Zip{added.error()});
    auto toml_text = config_to_toml(look);
    if (!toml_text) return fail(PresetError::Serialize{toml_text.error().message});
    if (auto added = zip.add(kConfigEntry, *toml_text); !added) return fail(PresetError::Zip{added.error()});
    // finish takes the writer as an rvalue, so both entries must have been added by now.
    auto bytes = std::move(zip).finish();
    if (!bytes) return fail(PresetError::Zip{bytes.error()});
    return std::move(*bytes);
}

std::expected<Config, PresetError> from_bytes(std::string bytes) {
    auto archive = ZipArchive::parse(std::move(bytes));
    if (!archive) return fail(PresetError::Zip{archive.error()});
    auto json = read_text(*archive, package::manifest_entry);
    if (!json) return std::unexpected(json.error());
    auto manifest = Manifest::from_json(*json);
    if (!manifest) return fail(PresetError::Manifest{manifest.error()});
    if (auto v = manifest->validate(); !v) return fail(PresetError::Manifest{v.error()});
    Config config;
    // config.toml wins over the manifest's fragment when both are there. The manifest is still
    // parsed and validated first, so a bad one fails the whole read.
    if (archive->has(kConfigEntry)) {
        auto text = read_text(*archive, kConfigEntry);
        if (!text) return std::unexpected(text.error());
        auto read = Config::from_toml_text(*text);
        if (!read) {
            // Trailing newlines are cut because message() sets this text at the end of its own
            // sentence.
            std::string error = read.error().display();
            while (!error.empty() && error.back() == '\n') error.pop_back();
            return fail(PresetError::Parse{std::move(error)});
        }
        config = std::move(*read);
        manifest::drop_unsafe_backdrops(config);
    } else {
        auto read = manifest::config_from_fragment(*manifest);
        if (!read) return fail(PresetError::Manifest{read.error()});
        config = std::move(*read);
    }
    // This runs after either branch, so slots named in the manifest replace those just read. An
    // empty list leaves them as they are.
    if (!manifest->assignments.empty()) {
        auto slots = manifest->slot_assignments();
        if (!slots) return fail(PresetError::Manifest{slots.error()});
        config.assignments = std::move(*slots);
    }
    return config;
}

std::optional<std::string> apply_text(std::string_view text, const Config& config) {
    // Three edits follow, each working on the text the one before it returned: look, assignments,
    // then personality tables. A failure on the way gives nullopt, so the caller gets no
    // half-edited text.
    auto looked = config_edit::checked_apply_look(text, config);
    if (!looked) return std::nullopt;
    auto assigned = config_edit::rewrite_assignments_table(*looked, config.assignments);
    if (!assigned || !config_edit::assignments_match(*assigned, config.assignments)) return std::nullopt;
    // The blocks take the text's own line ending; each literal is checked to read back.
    std::vector<KeyValues> entries;
    for (const PersonalityConfig& p : config.personality)
        entries.push_back(config_edit::personality_entries(p));
    auto replaced = config_edit::checked_replace_array_tables(*assigned, "personality", entries);
    // The finished text is parsed once more as a whole, since edits that each succeed could still
    // add up to text that does not read.
    if (!replaced || !Config::from_toml_text(*replaced)) return std::nullopt;
    return replaced;
}

std::optional<std::string> name_of_entry(std::string_view file_name) {
    // The last dot divides the name, so "a.b.zembriopreset" gives "a.b". A dot at position 0 would
    // leave an empty stem and is refused.
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    if (file_name.substr(dot + 1) != extension) return std::nullopt;
    const std::string_view stem = file_name.substr(0, dot);
    if (!text::is_valid_utf8(stem)) return std::nullopt;
    return std::string(stem);
}

}  // namespace preset
}  // namespace zembrio
