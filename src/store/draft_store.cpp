#include "src/store/draft_store.hpp"

#include <algorithm>
#include <chrono>

#include "core/util/text.hpp"
#include "src/store/drawn_store.hpp"
#include "src/store/files.hpp"

namespace zembrio::draft {

namespace fs = std::filesystem;
using store::path_text;

namespace {

DrawnError io_error(const fs::path& path, std::string error) {
    return {DrawnError::Io{path_text(path), std::move(error)}};
}

fs::path draft_path(const fs::path& folder, AssetKind kind, std::string_view name) {
    return folder / store::utf8_path(file_name(kind, name));
}

std::uint64_t seconds_since_1970(fs::file_time_type t) {
    const auto sys = std::chrono::file_clock::to_sys(t);
    const auto secs = std::chrono::floor<std::chrono::seconds>(sys.time_since_epoch()).count();
    return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

}  // namespace

std::vector<DraftEntry> list(const fs::path& folder, AssetKind kind) {
    std::vector<DraftEntry> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto file = store::utf8_text(it->path().filename());
        if (!file) continue;
        auto name = name_from_file(kind, *file);
        if (!name) continue;
        std::error_code time_ec;
        const auto modified = it->last_write_time(time_ec);
        if (time_ec) continue;
        out.push_back({std::move(*name), it->path(), seconds_since_1970(modified)});
    }
    std::sort(out.begin(), out.end(), [](const DraftEntry& a, const DraftEntry& b) {
        if (a.modified != b.modified) return a.modified > b.modified;
        return a.name < b.name;
    });
    return out;
}

std::expected<std::optional<DraftDoc>, DrawnError> load(const fs::path& folder, AssetKind kind,
                                                        std::string_view name) {
    if (auto v = drawn::validate_name(name); !v) return std::unexpected(v.error());
    const fs::path path = draft_path(folder, kind, name);
    auto bytes = store::read_file(path, drawn::max_document_bytes);
    if (!bytes) {
        if (bytes.error().kind == store::ReadFailure::Kind::NotFound) return std::optional<DraftDoc>();
        return std::unexpected(store::read_error<DrawnError>(bytes.error(), path, name));
    }
    if (!text::is_valid_utf8(*bytes))
        return std::unexpected(io_error(path, "stream did not contain valid UTF-8"));
    auto doc = DraftDoc::deserialize(*bytes);
    if (!doc) return std::unexpected(DrawnError{DrawnError::Json{path_text(path), doc.error().text()}});
    if (doc->version != drawn::format_version) {
        return std::unexpected(
            DrawnError{DrawnError::UnsupportedVersion{doc->version, drawn::format_version}});
    }
    return std::optional<DraftDoc>(std::move(*doc));
}

std::expected<fs::path, DrawnError> save(const fs::path& folder, const DraftDoc& doc, AssetKind kind,
                                         std::string_view name) {
    if (auto v = drawn::validate_name(name); !v) return std::unexpected(v.error());
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(io_error(folder, store::error_text(ec)));
    const fs::path path = draft_path(folder, kind, name);
    if (auto w = drawn::write_atomic(path, doc.to_json()); !w) return std::unexpected(w.error());
    return path;
}

std::expected<bool, DrawnError> remove(const fs::path& folder, AssetKind kind, std::string_view name) {
    if (auto v = drawn::validate_name(name); !v) return std::unexpected(v.error());
    const fs::path path = draft_path(folder, kind, name);
    // The editor's window thread removes drafts while its worker may be writing one.
    auto lock = store::lock_target(path);
    std::error_code ec;
    const bool removed = fs::remove(path, ec);
    if (ec && !store::is_not_found(ec)) return std::unexpected(io_error(path, store::error_text(ec)));
    return removed;
}

}  // namespace zembrio::draft
