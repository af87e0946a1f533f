#include "src/store/drawn_store.hpp"

#include <set>

#include "core/trace.hpp"
#include "src/store/files.hpp"

namespace zembrio::drawn {

namespace fs = std::filesystem;
using store::path_text;

namespace {

DrawnError io_error(const fs::path& path, std::string error) {
    return {DrawnError::Io{path_text(path), std::move(error)}};
}

fs::path document_path(const fs::path& folder, std::string_view name) {
    return folder / store::utf8_path(format("{}.json", name));
}

}  // namespace

std::expected<DrawnAsset, DrawnError> load(const fs::path& folder, AssetKind expected,
                                           std::string_view name) {
    if (auto v = validate_name(name); !v) return std::unexpected(v.error());
    const fs::path path = document_path(folder, name);
    auto bytes = store::read_file(path, max_document_bytes);
    if (!bytes) return std::unexpected(store::read_error<DrawnError>(bytes.error(), path, name));
    auto doc = DrawnDoc::deserialize(*bytes);
    if (!doc) return std::unexpected(DrawnError{DrawnError::Json{path_text(path), doc.error().text()}});
    if (doc->kind != expected) return std::unexpected(DrawnError{DrawnError::WrongKind{expected, doc->kind}});
    return doc->validate();
}

namespace {

// The document's text once its name, kind and frame shapes pass, with its folder created.
std::expected<std::string, DrawnError> checked_text(const fs::path& folder, const DrawnAsset& asset,
                                                    AssetKind expected, std::string_view name) {
    if (auto v = validate_name(name); !v) return std::unexpected(v.error());
    if (asset.kind != expected)
        return std::unexpected(DrawnError{DrawnError::WrongKind{expected, asset.kind}});
    auto shape = shape_for(asset.kind, asset.size);
    if (!shape) return std::unexpected(shape.error());
    if (asset.frames.empty()) {
        return std::unexpected(DrawnError{DrawnError::BadDimensions{"the asset has no frames"}});
    }
    for (std::size_t i = 0; i < asset.frames.size(); ++i) {
        const Sprite& f = asset.frames[i];
        if (auto s = check_shape(*shape, f.cols, f.rows, format("frame {}", i)); !s)
            return std::unexpected(s.error());
    }
    if (asset.reaction) {
        const Sprite& r = *asset.reaction;
        if (auto s = check_shape(*shape, r.cols, r.rows, "the reaction frame"); !s)
            return std::unexpected(s.error());
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(io_error(folder, store::error_text(ec)));
    return DrawnDoc::from_asset(asset).to_json();
}

}  // namespace

std::expected<fs::path, DrawnError> save(const fs::path& folder, const DrawnAsset& asset, AssetKind expected,
                                         std::string_view name) {
    auto text = checked_text(folder, asset, expected, name);
    if (!text) return std::unexpected(std::move(text.error()));
    const fs::path path = document_path(folder, name);
    // The backup and the replace happen under one lock, so two saves of this process
    // cannot interleave them.
    auto lock = store::lock_target(path);
    fs::path backup = path;
    backup += ".bak";
    auto written = store::write_atomic_with_backup(path, *text, "file", {backup});
    if (!written) return std::unexpected(io_error(written.error().path, written.error().error));
    if (written->failure) {
        trace::warn(format("drawn: could not write the backup {}: {}", path_text(written->failure->path),
                           written->failure->error));
    }
    return path;
}

std::expected<std::optional<fs::path>, DrawnError> save_new(const fs::path& folder, const DrawnAsset& asset,
                                                            AssetKind expected, std::string_view name) {
    auto text = checked_text(folder, asset, expected, name);
    if (!text) return std::unexpected(std::move(text.error()));
    const fs::path path = document_path(folder, name);
    auto lock = store::lock_target(path);
    auto written = store::write_atomic_new(path, *text);
    if (!written) return std::unexpected(io_error(written.error().path, written.error().error));
    if (!*written) return std::nullopt;
    return path;
}

std::vector<std::string> list_names(const fs::path& folder) {
    return store::json_stems(folder, store::Entries::Any);
}

std::vector<DocEntry> list_docs(const fs::path& folder) {
    std::vector<DocEntry> out;
    for (const std::string& name : list_names(folder)) {
        auto bytes = store::read_file(document_path(folder, name), max_document_bytes);
        if (!bytes) continue;
        auto doc = DrawnDoc::deserialize(*bytes);
        if (!doc) continue;
        out.push_back({name, doc->size});
    }
    return out;
}

std::string next_default_name(const fs::path& folder, AssetKind kind) {
    const auto names = list_names(folder);
    const std::set<std::string> taken(names.begin(), names.end());
    for (std::size_t n = 1;; ++n) {
        std::string candidate = format("{}-{}", kind, n);
        if (!taken.contains(candidate)) return candidate;
    }
}

std::expected<void, DrawnError> write_atomic(const fs::path& target, std::string_view bytes) {
    auto written = store::write_atomic(target, bytes);
    if (!written) return std::unexpected(io_error(written.error().path, written.error().error));
    return {};
}

}  // namespace zembrio::drawn
