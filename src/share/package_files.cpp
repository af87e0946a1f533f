#include "src/share/package_files.hpp"

#include <limits>
#include <map>
#include <set>
#include <system_error>

#include "core/slots.hpp"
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

// config.toml as the import finds it: whether it is there, and its text (the default
// file's when it is not).
struct CurrentConfig {
    bool exists = false;
    std::string text;
};

std::expected<CurrentConfig, PackageError> current_config(const fs::path& file) {
    std::error_code ec;
    const bool exists = fs::exists(file, ec) || ec;
    auto read = config_edit::read_text_or_default(file);
    if (!read) return fail(PackageError::Config{read.error()});
    return CurrentConfig{exists, std::move(*read)};
}

// The slots `after` holds a name in that `before` left free.
AssignmentsConfig newly_taken(const AssignmentsConfig& before, const AssignmentsConfig& after) {
    AssignmentsConfig added;
    const auto was = before.entries();
    const auto now = after.entries();
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (was[i].name || !now[i].name) continue;
        if (const auto slot = Slot::parse(now[i].key)) added.set_slot(*slot, std::string(*now[i].name));
    }
    return added;
}

// The import's edits of config.toml, worked out on the file as it is now (the caller holds
// its lock): the manifest's assignments merged into the free slots, their conflict lines
// and count added to `report`, and the look when one is given, all in one text so that the
// file takes them in one write. Only the slots taken are added; every other byte of the
// file stays. Nothing taken in a file that exists changes nothing: a write would only
// replace the backup of the file as it was before an earlier import.
struct ConfigEdits {
    std::optional<std::string> text;                // the file to write; none when nothing changes
    std::expected<bool, ConfigError> look = false;  // whether `text` holds the look, or why not
};

std::expected<ConfigEdits, PackageError> config_edits(const Manifest& manifest, const Config* look,
                                                      const fs::path& file, ImportReport& report) {
    auto current = current_config(file);
    if (!current) return std::unexpected(std::move(current.error()));
    std::string text = std::move(current->text);
    bool changed = false;
    if (!manifest.assignments.empty()) {
        Config user = Config::defaults();
        if (current->exists) {
            auto loaded = config_edit::parse_text(file, text);
            if (!loaded) return fail(PackageError::Config{loaded.error()});
            user = std::move(*loaded);
        }
        auto merged = merge(manifest, user.assignments, report);
        if (!merged) return std::unexpected(std::move(merged.error()));
        const AssignmentsConfig added = newly_taken(user.assignments, *merged);
        if (!current->exists || added != AssignmentsConfig{}) {
            auto written = config_edit::assignments_added(file, text, added);
            if (!written) return fail(PackageError::Config{written.error()});
            text = std::move(*written);
            changed = true;
        }
    }
    ConfigEdits edits;
    if (look) {
        auto looked = config_edit::look_written(file, text, *look);
        if (looked) {
            text = std::move(*looked);
            changed = true;
            edits.look = true;
        } else {
            edits.look = std::unexpected(std::move(looked.error()));
        }
    }
    if (changed) edits.text = std::move(text);
    return edits;
}

// Whether the folder's document of that name holds the bytes this import would save.
bool already_there(const fs::path& folder, const CheckedDocument& doc) {
    auto bytes =
        store::read_file(folder / store::utf8_path(doc.asset.name + ".json"), drawn::max_document_bytes);
    return bytes && *bytes == DrawnDoc::from_asset(doc.drawn).to_json();
}

// The config step of carry_out, under config.toml's lock and on the file as it is then.
// On failure config.toml is as it was and the report takes no assignment or conflict.
std::expected<void, PackageError> edit_config(const ImportPlan& plan, const fs::path& file, bool look_due,
                                              ImportDone& done) {
    auto lock = config_edit::lock_file(file);
    if (!lock) return fail(PackageError::Config{lock.error()});
    ImportReport merged;
    auto edits = config_edits(plan.manifest, look_due ? &*plan.look : nullptr, file, merged);
    if (!edits) return std::unexpected(std::move(edits.error()));
    if (edits->text) {
        if (auto written = config_edit::write_atomic(file, *edits->text); !written)
            return fail(PackageError::Config{written.error()});
    }
    done.report.assignments = merged.assignments;
    done.report.conflicts = std::move(merged.conflicts);
    done.look = std::move(edits->look);
    return {};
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
    ImportReport merged;
    auto edits = config_edits(plan.manifest, plan.look ? &*plan.look : nullptr, file, merged);
    if (!edits) return std::unexpected(std::move(edits.error()));
    if (!edits->look) return fail(PackageError::Config{edits->look.error()});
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
            // A name taken since the plan (by another import, or a save in the editor) is not
            // saved, like one taken before it: the save takes a name only while it is free.
            std::optional<fs::path> saved;
            if (plan.free[i]) {
                auto made = drawn::save_new(folders.folder(doc.asset.kind), doc.drawn, doc.asset.kind,
                                            doc.asset.name);
                if (!made) return fail(PackageError::Drawn{made.error()});
                saved = std::move(*made);
            }
            if (!saved) {
                if (already_there(folders.folder(doc.asset.kind), doc)) {
                    done.report.present.push_back(
                        format("{}: a {} of that name is already there, the same as the package's",
                               doc.asset.name, doc.asset.kind));
                } else {
                    done.report.skipped.push_back(format("{}: a {} of that name already exists, refused",
                                                         doc.asset.name, doc.asset.kind));
                }
                continue;
            }
            done.report.imported.push_back(doc.asset.name);
        }
    }
    const bool look_due = step == LookStep::Apply && plan.look;
    if (plan.manifest.assignments.empty() && !look_due) return done;
    // The edits are made again on the file as it is now: what other processes wrote while
    // the documents were saved stays, and their slots count as taken.
    done.config = edit_config(plan, folders.config_file, look_due, done);
    return done;
}

std::expected<ImportReport, PackageError> import_from(const fs::path& package, const ShareFolders& folders) {
    auto plan = plan_import(package, folders);
    if (!plan) return std::unexpected(std::move(plan.error()));
    auto done = carry_out(*plan, folders, LookStep::Skip);
    if (!done) return std::unexpected(std::move(done.error()));
    if (!done->config) return std::unexpected(std::move(done->config.error()));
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
