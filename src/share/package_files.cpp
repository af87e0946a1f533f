#include "src/share/package_files.hpp"

#include <limits>
#include <map>
#include <set>
#include <system_error>

#include "core/util/text.hpp"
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

namespace {

// Whether a document of that name would land on a file already there. The listing's
// names are compared with their ASCII letters folded, on every system, and the file
// system is asked too: where it folds case (Windows, and so wine) "Duckx.json" and
// "duckx.JSON" are the file "duckx.json" is, and its own rule is the one that counts.
bool name_taken(const fs::path& folder, const std::set<std::string, std::less<>>& folded,
                std::string_view name) {
    if (folded.contains(text::ascii_lower(name))) return true;
    std::error_code ec;
    return fs::exists(folder / store::utf8_path(std::string(name) + ".json"), ec);
}

// Pass 2 as a plan: each folder is listed once, when its first document comes, and every
// name planned for saving joins its listing. Kinds that share a folder share it.
std::vector<CheckedDocument> plan_saves(std::vector<CheckedDocument> checked, const ShareFolders& folders,
                                        ImportReport& report) {
    std::map<fs::path, std::set<std::string, std::less<>>> taken;
    std::vector<CheckedDocument> saves;
    for (CheckedDocument& doc : checked) {
        const fs::path& folder = folders.folder(doc.asset.kind);
        auto names = taken.find(folder);
        if (names == taken.end()) names = taken.emplace(folder, store::folded_json_stems(folder)).first;
        if (name_taken(folder, names->second, doc.asset.name)) {
            report.skipped.push_back(
                format("{}: a {} of that name already exists, refused", doc.asset.name, doc.asset.kind));
            continue;
        }
        names->second.insert(text::ascii_lower(doc.asset.name));
        report.imported.push_back(doc.asset.name);
        saves.push_back(std::move(doc));
    }
    return saves;
}

}  // namespace

std::expected<ImportPlan, PackageError> plan_import(const fs::path& package, const ShareFolders& folders) {
    auto bytes = read_package_file(package);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto opened = open(std::move(*bytes));
    if (!opened) return std::unexpected(std::move(opened.error()));
    const Manifest& manifest = opened->manifest;
    ImportPlan plan;
    auto checked = check_documents(opened->archive, manifest.assets, plan.report);
    if (!checked) return std::unexpected(std::move(checked.error()));
    plan.saves = plan_saves(std::move(*checked), folders, plan.report);

    const toml::Value& fragment = manifest.config_fragment;
    const bool has_look = fragment.is(toml::Kind::Table) && !fragment.as_table().empty();
    if (manifest.assignments.empty() && !has_look) return plan;  // config.toml is not touched
    const fs::path& config_file = folders.config_file;
    std::error_code ec;
    const bool exists = fs::exists(config_file, ec) || ec;
    std::optional<std::string> text;  // config.toml as the writes before the next leave it
    if (exists) {
        auto read = config_edit::read_text_or_default(config_file);
        if (!read) return fail(PackageError::Config{read.error()});
        text = std::move(*read);
    }
    if (!manifest.assignments.empty()) {
        Config user = Config::defaults();
        if (text) {
            auto loaded = config_edit::parse_text(config_file, *text);
            if (!loaded) return fail(PackageError::Config{loaded.error()});
            user = std::move(*loaded);
        }
        auto merged = merge(manifest, user.assignments, plan.report);
        if (!merged) return std::unexpected(std::move(merged.error()));
        // Nothing taken changes nothing: a rewrite would only drop the comments inside
        // [assignments] and replace the backup of the file as it was before an earlier import.
        if (!exists || plan.report.assignments != 0) {
            auto written = config_edit::assignments_written(config_file, text, *merged);
            if (!written) return fail(PackageError::Config{written.error()});
            text = std::move(*written);
            plan.assignments = std::move(*merged);
        }
    }
    if (has_look) {
        auto look = manifest::config_from_fragment(manifest);
        if (!look) return fail(PackageError::Manifest{look.error()});
        if (!text) {
            auto fresh = config_edit::read_text_or_default(config_file);
            if (!fresh) return fail(PackageError::Config{fresh.error()});
            text = std::move(*fresh);
        }
        if (auto written = config_edit::look_written(config_file, *text, *look); !written)
            return fail(PackageError::Config{written.error()});
        plan.look = std::move(*look);
    }
    return plan;
}

std::expected<void, PackageError> carry_out(const ImportPlan& plan, const ShareFolders& folders) {
    {
        // The saves sweep each folder for dead writers' temporaries once, at the end.
        const store::DeferredSweep sweep;
        for (const CheckedDocument& doc : plan.saves) {
            if (auto saved =
                    drawn::save(folders.folder(doc.asset.kind), doc.drawn, doc.asset.kind, doc.asset.name);
                !saved)
                return fail(PackageError::Drawn{saved.error()});
        }
    }
    if (plan.assignments) {
        if (auto written = config_edit::write_assignments(folders.config_file, *plan.assignments); !written)
            return fail(PackageError::Config{written.error()});
    }
    return {};
}

std::expected<ImportReport, PackageError> import_from(const fs::path& package, const ShareFolders& folders) {
    // The plan is worked out from config.toml as read: no other process may write in between.
    auto lock = config_edit::lock_file(folders.config_file);
    if (!lock) return fail(PackageError::Config{lock.error()});
    auto plan = plan_import(package, folders);
    if (!plan) return std::unexpected(std::move(plan.error()));
    if (auto done = carry_out(*plan, folders); !done) return std::unexpected(std::move(done.error()));
    return std::move(plan->report);
}

std::expected<bool, ConfigError> apply_look(const ImportPlan& plan, const fs::path& config_file) {
    if (!plan.look) return false;
    if (auto written = config_edit::write_look(config_file, *plan.look); !written)
        return std::unexpected(std::move(written.error()));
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
