#include "core/package.hpp"

#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "core/util/overloaded.hpp"
#include "core/util/text.hpp"

namespace zembrio {
namespace {

template <class V>
std::unexpected<PackageError> fail(V v) {
    PackageError e;
    e.value.template emplace<V>(std::move(v));
    return std::unexpected(std::move(e));
}

void report_list(std::string& out, std::string_view label, const std::vector<std::string>& items) {
    out += format("{} {}\n", label, items.size());
    for (const std::string& item : items) out += format("  {}\n", item);
}

}  // namespace

std::string PackageError::message() const {
    return std::visit(
        Overloaded{
            [](const Io& e) { return format("io error at {}: {}", e.path, e.error); },
            [](const Zip& e) { return e.error.message(); },
            [](const Manifest& e) { return e.error.message(); },
            [](const Drawn& e) { return e.error.message(); },
            [](const Config& e) { return e.error.text(); },
            [](const Paths& e) {
                return format("could not resolve the platform folders: {}", e.error.text());
            },
            [](const NotDescribed& e) {
                return format("the asset {:?} is not described by the manifest", e.name);
            },
            [](const NoDocument& e) {
                return format(
                    "the manifest describes the asset {:?}, but the package carries no document for it",
                    e.name);
            },
            [](const BadJson& e) {
                return format("the document of {:?} is not valid json: {}", e.name, e.error);
            },
            [](const KindMismatch& e) {
                return format("the asset {:?} is a {}, but the manifest says {}", e.name, e.document_kind,
                              e.manifest_kind);
            },
            [](const ManifestNotUtf8&) { return std::string("the manifest is not UTF-8"); },
        },
        value);
}

std::string ImportReport::text() const {
    std::string out;
    report_list(out, "IMPORTED", imported);
    if (!present.empty()) report_list(out, "PRESENT", present);
    report_list(out, "SKIPPED", skipped);
    out += format("ASSIGNMENTS {}\n", assignments);
    report_list(out, "CONFLICTS", conflicts);
    return out;
}

namespace package {

PackageError too_large(std::string path, std::uint64_t size) {
    return {PackageError::Io{std::move(path),
                             format("the file is {} bytes (the limit is {})", size, max_file_bytes)}};
}

Config look_config(const Config& live) {
    Config look = Config::defaults();
    look.message = live.message;
    look.sky = live.sky;
    look.grass.tile = live.grass.tile;
    look.backdrop = live.backdrop;
    look.weather = live.weather;
    look.decorations = live.decorations;
    look.assignments = live.assignments;
    look.personality = live.personality;
    look.stats.show_days = false;
    return look;
}

Manifest shared_manifest(const Config& look, std::string_view name) {
    Manifest m = Manifest::capture(look, name);
    if (m.config_fragment.is(toml::Kind::Table)) {
        m.config_fragment.as_table().erase("hotkey");
        m.config_fragment.as_table().erase("browsers");
    }
    return m;
}

std::expected<std::string, PackageError> build(const Manifest& manifest,
                                               const std::vector<PackageDocument>& documents) {
    if (auto v = manifest.validate(); !v) return fail(PackageError::Manifest{v.error()});
    // The validated manifest names each (kind, name) once; maps keep both checks at n log n
    // for packages of many documents.
    using Key = std::pair<AssetKind, std::string_view>;
    std::map<Key, const ManifestAsset*> lines;
    for (const ManifestAsset& a : manifest.assets) lines.emplace(Key{a.kind, a.name}, &a);
    const auto line_of = [&](AssetKind kind, std::string_view name) -> const ManifestAsset* {
        const auto it = lines.find(Key{kind, name});
        return it == lines.end() ? nullptr : it->second;
    };
    std::set<Key> carried;
    for (const PackageDocument& d : documents) {
        if (!line_of(d.kind, d.name)) return fail(PackageError::NotDescribed{d.name});
        carried.emplace(d.kind, d.name);
    }
    for (const ManifestAsset& a : manifest.assets) {
        if (!carried.contains(Key{a.kind, a.name})) return fail(PackageError::NoDocument{a.name});
    }
    auto json = manifest.to_json();
    if (!json) return fail(PackageError::Manifest{json.error()});
    ZipWriter zip;
    if (auto added = zip.add(manifest_entry, *json); !added) return fail(PackageError::Zip{added.error()});
    for (const PackageDocument& d : documents) {
        if (auto added = zip.add(line_of(d.kind, d.name)->file, d.bytes); !added)
            return fail(PackageError::Zip{added.error()});
    }
    auto bytes = std::move(zip).finish();
    if (!bytes) return fail(PackageError::Zip{bytes.error()});
    return std::move(*bytes);
}

std::expected<Manifest, PackageError> read_manifest(const ZipArchive& archive) {
    auto entry = archive.read(manifest_entry);
    if (!entry) return fail(PackageError::Zip{entry.error()});
    if (!text::is_valid_utf8(*entry)) return fail(PackageError::ManifestNotUtf8{});
    auto manifest = Manifest::from_json(*entry);
    if (!manifest) return fail(PackageError::Manifest{manifest.error()});
    return std::move(*manifest);
}

std::expected<Opened, PackageError> open(std::string bytes) {
    auto archive = ZipArchive::parse(std::move(bytes));
    if (!archive) return fail(PackageError::Zip{archive.error()});
    auto manifest = read_manifest(*archive);
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    if (auto v = manifest->validate(); !v) return fail(PackageError::Manifest{v.error()});
    return Opened{std::move(*archive), std::move(*manifest)};
}

std::expected<std::vector<CheckedDocument>, PackageError> check_documents(
    const ZipArchive& archive, const std::vector<ManifestAsset>& assets, ImportReport& report) {
    std::vector<CheckedDocument> kept;
    for (const ManifestAsset& asset : assets) {
        const ZipEntry* entry = archive.find(asset.file);
        if (!entry) {
            report.skipped.push_back(format("{}: the package carries no document for it", asset.name));
            continue;
        }
        // The store never takes a document this large; neither does an import.
        if (entry->size > drawn::max_document_bytes)
            return fail(PackageError::Drawn{DrawnError{DrawnError::TooLarge{asset.file, entry->size}}});
        auto bytes = archive.read(asset.file);
        if (!bytes) return fail(PackageError::Zip{bytes.error()});
        auto doc = DrawnDoc::deserialize(*bytes);
        if (!doc) return fail(PackageError::BadJson{asset.name, doc.error().text()});
        if (doc->kind != asset.kind)
            return fail(PackageError::KindMismatch{asset.name, asset.kind, doc->kind});
        auto drawn = doc->validate();
        if (!drawn) return fail(PackageError::Drawn{drawn.error()});
        kept.push_back({asset, std::move(*drawn)});
    }
    return kept;
}

std::expected<AssignmentsConfig, PackageError> merge(const Manifest& manifest, AssignmentsConfig user,
                                                     ImportReport& report) {
    std::set<std::string, std::less<>> taken;
    for (const AssignmentEntry& e : user.entries()) {
        if (e.name) taken.emplace(e.key);
    }
    for (const auto& [key, wanted] : manifest.assignments) {
        const auto slot = Slot::parse(key);
        if (!slot)
            return fail(PackageError::Manifest{ManifestError{ManifestError::Kind::UnknownSlot, key, 0}});
        const std::string canonical = slot->key();
        if (taken.contains(canonical)) {
            std::string kept;
            for (const AssignmentEntry& e : user.entries()) {
                if (e.key == canonical && e.name) kept = std::string(*e.name);
            }
            report.conflicts.push_back(
                format("{}: keeps \"{}\" (the package wanted \"{}\")", canonical, kept, wanted));
            continue;
        }
        user.set_slot(*slot, wanted);
        taken.insert(canonical);
        ++report.assignments;
    }
    return user;
}

}  // namespace package
}  // namespace zembrio
