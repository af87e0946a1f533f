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
std::vector<bool> plan_saves(const std::vector<CheckedDocument>& checked, const ShareFolders& folders) {
    std::map<fs::path, std::set<std::string, std::less<>>> taken;
    std::vector<bool> free;
    for (const CheckedDocument& doc : checked) {
        const fs::path& folder = folders.folder(doc.asset.kind);
        auto names = taken.find(folder);
        if (names == taken.end()) names = taken.emplace(folder, store::folded_json_stems(folder)).first;
        const bool taken_now = name_taken(folder, names->second, doc.asset.name);
        if (!taken_now) names->second.insert(text::ascii_lower(doc.asset.name));
        free.push_back(!taken_now);
    }
    return free;
}

// config.toml's text as the import finds it; none when there is no file.
std::expected<std::optional<std::string>, PackageError> current_config(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec) && !ec) return std::nullopt;
    auto read = config_edit::read_text_or_default(file);
    if (!read) return fail(PackageError::Config{read.error()});
    return std::optional<std::string>(std::move(*read));
}

// The manifest's assignments merged into the slots of `text` (the defaults' when there is
// no file), their conflict lines and count added to `report`, and `text` made the file with
// them. Nothing taken in a file that exists changes nothing: a rewrite would only drop the
// comments inside [assignments] and replace the backup of the file as it was before an
// earlier import. Gives whether `text` changed.
std::expected<bool, PackageError> merge_into(const Manifest& manifest, const fs::path& file,
                                             std::optional<std::string>& text, ImportReport& report) {
    if (manifest.assignments.empty()) return false;
    Config user = Config::defaults();
    if (text) {
        auto loaded = config_edit::parse_text(file, *text);
        if (!loaded) return fail(PackageError::Config{loaded.error()});
        user = std::move(*loaded);
    }
    auto merged = merge(manifest, user.assignments, report);
    if (!merged) return std::unexpected(std::move(merged.error()));
    if (text && report.assignments == 0) return false;
    auto written = config_edit::assignments_written(file, text, *merged);
    if (!written) return fail(PackageError::Config{written.error()});
    text = std::move(*written);
    return true;
}

// The look edited into `text` (the default file's when there is no file).
std::expected<std::string, ConfigError> look_into(const fs::path& file,
                                                  const std::optional<std::string>& text,
                                                  const Config& look) {
    if (text) return config_edit::look_written(file, *text, look);
    auto fresh = config_edit::read_text_or_default(file);
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    return config_edit::look_written(file, *fresh, look);
}

}  // namespace

std::expected<ImportPlan, PackageError> plan_import(const fs::path& package, const ShareFolders& folders) {
    auto bytes = read_package_file(package);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto opened = open(std::move(*bytes));
    if (!opened) return std::unexpected(std::move(opened.error()));
    ImportPlan plan;
    ImportReport pass1;
    auto checked = check_documents(opened->archive, opened->manifest.assets, pass1);
    if (!checked) return std::unexpected(std::move(checked.error()));
    plan.manifest = std::move(opened->manifest);
    plan.missing = std::move(pass1.skipped);
    plan.documents = std::move(*checked);
    plan.free = plan_saves(plan.documents, folders);

    const toml::Value& fragment = plan.manifest.config_fragment;
    if (fragment.is(toml::Kind::Table) && !fragment.as_table().empty()) {
        auto look = manifest::config_from_fragment(plan.manifest);
        if (!look) return fail(PackageError::Manifest{look.error()});
        plan.look = std::move(*look);
    }
    if (plan.manifest.assignments.empty() && !plan.look) return plan;  // config.toml is not touched
    // Both edits, worked out on the file as it is now; no other process writes it meanwhile.
    const fs::path& file = folders.config_file;
    auto lock = config_edit::lock_file(file);
    if (!lock) return fail(PackageError::Config{lock.error()});
    auto text = current_config(file);
    if (!text) return std::unexpected(std::move(text.error()));
    ImportReport merged;
    if (auto m = merge_into(plan.manifest, file, *text, merged); !m)
        return std::unexpected(std::move(m.error()));
    if (plan.look) {
        if (auto looked = look_into(file, *text, *plan.look); !looked)
            return fail(PackageError::Config{looked.error()});
    }
    return plan;
}

std::expected<ImportDone, PackageError> carry_out(const ImportPlan& plan, const ShareFolders& folders,
                                                  LookStep step) {
    ImportDone done;
    done.report.skipped = plan.missing;
    {
        // The saves sweep each folder for dead writers' temporaries once, at the end.
        const store::DeferredSweep sweep;
        for (std::size_t i = 0; i < plan.documents.size(); ++i) {
            const CheckedDocument& doc = plan.documents[i];
            // A name taken since the plan (by another import, or a save in the editor) is
            // refused like one taken before it: the save takes a name only while it is free.
            std::optional<fs::path> saved;
            if (plan.free[i]) {
                auto made = drawn::save_new(folders.folder(doc.asset.kind), doc.drawn, doc.asset.kind,
                                            doc.asset.name);
                if (!made) return fail(PackageError::Drawn{made.error()});
                saved = std::move(*made);
            }
            if (!saved) {
                done.report.skipped.push_back(
                    format("{}: a {} of that name already exists, refused", doc.asset.name, doc.asset.kind));
                continue;
            }
            done.report.imported.push_back(doc.asset.name);
        }
    }
    const bool look_due = step == LookStep::Apply && plan.look;
    if (plan.manifest.assignments.empty() && !look_due) return done;
    // The edits are made again on the file as it is now: what other processes wrote while
    // the documents were saved stays, and their slots count as taken.
    const fs::path& file = folders.config_file;
    const config_edit::BackupScope one_backup(file);  // the backup is the file from before both edits
    auto lock = config_edit::lock_file(file);
    if (!lock) return fail(PackageError::Config{lock.error()});
    auto text = current_config(file);
    if (!text) return std::unexpected(std::move(text.error()));
    auto merged = merge_into(plan.manifest, file, *text, done.report);
    if (!merged) return std::unexpected(std::move(merged.error()));
    if (*merged) {
        if (auto written = config_edit::write_atomic(file, **text); !written)
            return fail(PackageError::Config{written.error()});
    }
    if (look_due) {
        auto looked = look_into(file, *text, *plan.look);
        if (!looked) {
            done.look = std::unexpected(std::move(looked.error()));
        } else if (auto written = config_edit::write_atomic(file, *looked); !written) {
            done.look = std::unexpected(std::move(written.error()));
        } else {
            done.look = true;
        }
    }
    return done;
}

std::expected<ImportReport, PackageError> import_from(const fs::path& package, const ShareFolders& folders) {
    auto plan = plan_import(package, folders);
    if (!plan) return std::unexpected(std::move(plan.error()));
    auto done = carry_out(*plan, folders, LookStep::Skip);
    if (!done) return std::unexpected(std::move(done.error()));
    return std::move(done->report);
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
