#include "src/share/package_files.hpp"

#include <limits>
#include <map>
#include <set>
#include <system_error>

#include "src/config/config_files.hpp"
#include "src/store/deferred_sweep.hpp"
#include "src/store/drawn_store.hpp"
#include "src/store/files.hpp"

namespace zembrio::package {
namespace {

namespace fs = std::filesystem;

template <class V>
std::unexpected<PackageError> fail(V v) {
    return std::unexpected(PackageError{std::move(v)});
}

std::unexpected<PackageError> io_error(const fs::path& path, std::string error) {
    return fail(PackageError::Io{store::path_text(path), std::move(error)});
}

std::string not_found_text() {
    return store::error_text(std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace

std::expected<std::string, PackageError> read_package_file(const fs::path& path) {
    auto bytes = store::read_file(path, max_file_bytes);
    if (bytes) return std::move(*bytes);
    switch (bytes.error().kind) {
        case store::ReadFailure::Kind::NotFound:
            return io_error(path, not_found_text());
        case store::ReadFailure::Kind::TooLarge:
            return std::unexpected(too_large(store::path_text(path), bytes.error().size));
        case store::ReadFailure::Kind::Other:
            break;
    }
    return io_error(path, bytes.error().error);
}

std::expected<PackageDocument, PackageError> read_document(const fs::path& folder, std::string_view name,
                                                           AssetKind kind) {
    const fs::path file = folder / store::utf8_path(std::string(name) + ".json");
    auto bytes = store::read_file(file, std::numeric_limits<std::uint64_t>::max());
    if (!bytes) {
        const auto& f = bytes.error();
        return io_error(file, f.kind == store::ReadFailure::Kind::NotFound ? not_found_text() : f.error);
    }
    return PackageDocument{std::string(name), std::move(*bytes), kind};
}

std::expected<std::vector<PackageDocument>, PackageError> collect_documents(const ShareFolders& folders) {
    std::vector<PackageDocument> out;
    for (const AssetKind kind : all_asset_kinds) {
        for (const std::string& name : drawn::list_names(folders.folder(kind))) {
            auto doc = read_document(folders.folder(kind), name, kind);
            if (!doc) return std::unexpected(std::move(doc.error()));
            out.push_back(std::move(*doc));
        }
    }
    return out;
}

std::expected<void, PackageError> write_atomic(const fs::path& target, std::string_view bytes) {
    auto written = store::write_atomic(target, bytes, "package.zembrio");
    if (!written) return io_error(written.error().path, written.error().error);
    return {};
}

std::expected<void, PackageError> export_to(const fs::path& target, const Config& live, std::string_view name,
                                            const ShareFolders& folders) {
    auto documents = collect_documents(folders);
    if (!documents) return std::unexpected(std::move(documents.error()));
    Manifest manifest = shared_manifest(look_config(live), name);
    for (const PackageDocument& d : *documents) manifest.add_asset(d.kind, d.name);
    auto bytes = build(manifest, *documents);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return write_atomic(target, *bytes);
}

std::expected<ImportReport, PackageError> import_from(const fs::path& package, const ShareFolders& folders) {
    auto bytes = read_package_file(package);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto opened = open(std::move(*bytes));
    if (!opened) return std::unexpected(std::move(opened.error()));
    ImportReport report;
    if (auto d = import_documents(opened->archive, opened->manifest.assets, folders, report); !d)
        return std::unexpected(std::move(d.error()));
    if (auto m = merge_assignments(opened->manifest, folders.config_file, report); !m)
        return std::unexpected(std::move(m.error()));
    return report;
}

std::expected<void, PackageError> import_documents(const ZipArchive& archive,
                                                   const std::vector<ManifestAsset>& assets,
                                                   const ShareFolders& folders, ImportReport& report) {
    auto checked = check_documents(archive, assets, report);
    if (!checked) return std::unexpected(std::move(checked.error()));
    // Each folder is listed once, when its first document comes, and every saved name joins
    // its listing: the same answers as listing before every document, without reading a
    // folder of thousands of files thousands of times. Kinds that share a folder share it.
    std::map<fs::path, std::set<std::string, std::less<>>> taken;
    // Likewise the saves sweep each folder for dead writers' temporaries once, at the end.
    const store::DeferredSweep sweep;
    for (const CheckedDocument& doc : *checked) {
        const fs::path& folder = folders.folder(doc.asset.kind);
        auto names = taken.find(folder);
        if (names == taken.end()) {
            const auto listed = drawn::list_names(folder);
            names =
                taken.emplace(folder, std::set<std::string, std::less<>>(listed.begin(), listed.end())).first;
        }
        if (names->second.contains(doc.asset.name)) {
            report.skipped.push_back(
                format("{}: a {} of that name already exists, refused", doc.asset.name, doc.asset.kind));
            continue;
        }
        if (auto saved = drawn::save(folder, doc.drawn, doc.asset.kind, doc.asset.name); !saved)
            return fail(PackageError::Drawn{saved.error()});
        names->second.insert(doc.asset.name);
        report.imported.push_back(doc.asset.name);
    }
    return {};
}

std::expected<void, PackageError> merge_assignments(const Manifest& manifest, const fs::path& config_file,
                                                    ImportReport& report) {
    if (manifest.assignments.empty()) return {};
    // The merge starts from the file as read here: no other process may write in between.
    auto lock = config_edit::lock_file(config_file);
    if (!lock) return fail(PackageError::Config{lock.error()});
    Config user = Config::defaults();
    std::error_code ec;
    const bool exists = fs::exists(config_file, ec) || ec;
    if (exists) {
        auto loaded = config_edit::load_file(config_file);
        if (!loaded) return fail(PackageError::Config{loaded.error()});
        user = std::move(*loaded);
    }
    auto merged = merge(manifest, user.assignments, report);
    if (!merged) return std::unexpected(std::move(merged.error()));
    // Nothing taken changes nothing: a rewrite would only drop the comments inside
    // [assignments] and replace the backup of the file as it was before an earlier import.
    if (exists && report.assignments == 0) return {};
    if (auto written = config_edit::write_assignments(config_file, *merged); !written)
        return fail(PackageError::Config{written.error()});
    return {};
}

std::expected<bool, std::string> apply_look(const fs::path& package, const fs::path& config_file) {
    auto bytes = store::read_file(package, max_file_bytes);
    if (!bytes) {
        const auto& f = bytes.error();
        switch (f.kind) {
            case store::ReadFailure::Kind::NotFound:
                return std::unexpected(not_found_text());
            case store::ReadFailure::Kind::TooLarge:
                return std::unexpected(std::get<PackageError::Io>(too_large({}, f.size).value).error);
            case store::ReadFailure::Kind::Other:
                break;
        }
        return std::unexpected(f.error);
    }
    auto archive = ZipArchive::parse(std::move(*bytes));
    if (!archive) return std::unexpected(archive.error().message());
    auto manifest = read_manifest(*archive);
    if (!manifest) return std::unexpected(manifest.error().message());
    const toml::Value& fragment = manifest->config_fragment;
    if (!fragment.is(toml::Kind::Table) || fragment.as_table().empty()) return false;
    auto look = manifest::config_from_fragment(*manifest);
    if (!look) return std::unexpected(look.error().message());
    if (auto written = config_edit::write_look(config_file, *look); !written)
        return std::unexpected(written.error().text());
    return true;
}

}  // namespace zembrio::package

namespace zembrio::manifest {

std::expected<void, PackageError> write_file(const std::filesystem::path& path, const Manifest& manifest) {
    if (auto v = manifest.validate(); !v)
        return std::unexpected(PackageError{PackageError::Manifest{v.error()}});
    auto json = manifest.to_json();
    if (!json) return std::unexpected(PackageError{PackageError::Manifest{json.error()}});
    return package::write_atomic(path, *json);
}

}  // namespace zembrio::manifest
