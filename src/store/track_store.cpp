#include "src/store/track_store.hpp"

#include "core/util/text.hpp"
#include "src/store/files.hpp"

namespace zembrio::track {

namespace fs = std::filesystem;
using store::path_text;

namespace {

TrackError io_error(const fs::path& p, std::string error) {
    return {TrackError::Io{path_text(p), std::move(error)}};
}

}  // namespace

fs::path path(const fs::path& folder, std::string_view name) {
    return folder / store::utf8_path(format("{}.json", name));
}

std::vector<std::string> list(const fs::path& folder) {
    return store::json_stems(folder, store::Entries::RegularFiles);
}

std::expected<NoteMap, TrackError> load(const fs::path& folder, std::string_view name) {
    if (auto v = validate_name(name); !v) return std::unexpected(v.error());
    const fs::path file = path(folder, name);
    auto bytes = store::read_file(file, max_file_bytes);
    if (!bytes) return std::unexpected(store::read_error<TrackError>(bytes.error(), file, name));
    if (!text::is_valid_utf8(*bytes))
        return std::unexpected(io_error(file, "stream did not contain valid UTF-8"));
    auto doc = TrackDoc::deserialize(*bytes);
    if (!doc) return std::unexpected(TrackError{TrackError::Json{path_text(file), doc.error().text()}});
    if (doc->version != format_version) {
        return std::unexpected(TrackError{TrackError::UnsupportedVersion{doc->version, format_version}});
    }
    return doc->note_map();
}

std::expected<void, TrackError> save(const fs::path& folder, std::string_view name, const NoteMap& notes) {
    if (auto v = validate_name(name); !v) return std::unexpected(v.error());
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(io_error(folder, store::error_text(ec)));
    const fs::path file = path(folder, name);
    fs::path bak = file;
    bak += ".bak";
    auto lock = store::lock_target(file);
    // A backup that cannot be made is not a failure of the save.
    auto written = store::write_atomic_with_backup(file, to_json(notes), "track.json", {bak});
    if (!written) return std::unexpected(io_error(written.error().path, written.error().error));
    return {};
}

}  // namespace zembrio::track
