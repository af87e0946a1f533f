#include "core/manifest.hpp"

#include <array>
#include <cmath>
#include <set>
#include <string_view>
#include <utility>
#include <variant>

#include "core/config_schema.hpp"
#include "core/doc_json.hpp"
#include "core/trace.hpp"
#include "core/util/overloaded.hpp"
#include "core/util/path_rules.hpp"
#include "core/util/text.hpp"
#include "core/zip.hpp"

namespace zembrio {
namespace {

using Kind = ManifestError::Kind;

ManifestError error(Kind kind, std::string subject = {}) { return {kind, std::move(subject), 0}; }

// A copy whose floats are all finite: a NaN or an infinity would reach the JSON
// document as null, which no reader takes back. Each takes the value the repair pass
// would give it, its default.
Config with_finite_floats(Config c) {
    const Config d = Config::defaults();
    const PersonalityConfig p0{};
    const auto fix = [](float& f, float fallback) {
        if (!std::isfinite(f)) f = fallback;
    };
    fix(c.loop_seconds, d.loop_seconds);
    fix(c.balloons.pendulum_g, d.balloons.pendulum_g);
    fix(c.balloons.pendulum_damp, d.balloons.pendulum_damp);
    fix(c.balloons.pendulum_drive, d.balloons.pendulum_drive);
    fix(c.balloons.pendulum_period, d.balloons.pendulum_period);
    fix(c.message.fade_seconds, d.message.fade_seconds);
    fix(c.sky.time_of_day, d.sky.time_of_day);
    fix(c.weather.intensity, d.weather.intensity);
    fix(c.audio.volume, d.audio.volume);
    for (PersonalityConfig& p : c.personality) {
        fix(p.bob, p0.bob);
        fix(p.gait_speed, p0.gait_speed);
        fix(p.hop, p0.hop);
    }
    return c;
}

bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

// ----- writing -----

void write_value(doc_json::Writer& w, const toml::Value& value) {
    std::visit(Overloaded{
                   [&](const std::string& s) { w.string(s); },
                   [&](std::int64_t i) { w.i64(i); },
                   [&](double d) { w.f64(d); },
                   [&](bool b) { w.boolean(b); },
                   [&](const toml::DateTime& t) { w.string(t.text()); },
                   [&](const toml::ValueArray& a) {
                       w.begin_array();
                       for (const toml::Value& v : a) write_value(w, v);
                       w.end_array();
                   },
                   [&](const toml::ValueTable& t) {
                       w.begin_object();
                       for (const auto& [k, v] : t) {
                           w.key(k);
                           write_value(w, v);
                       }
                       w.end_object();
                   },
               },
               value.payload());
}

// ----- reading -----

using doc_json::Reader;
using JsonError = doc_json::Error;
template <class T>
using Read = std::expected<T, JsonError>;

// Any JSON value but null, as a TOML value. The reader's depth cap bounds the recursion.
Read<toml::Value> read_fragment(Reader& r) {
    auto token = r.peek();
    if (!token) return std::unexpected(token.error());
    switch (*token) {
        case doc_json::Token::Null:
            return std::unexpected(r.invalid_type("any valid TOML value"));
        case doc_json::Token::Bool: {
            auto b = r.read_bool();
            if (!b) return std::unexpected(b.error());
            return toml::Value(*b);
        }
        case doc_json::Token::Number: {
            auto n = r.read_number();
            if (!n) return std::unexpected(n.error());
            if (const auto* i = std::get_if<std::int64_t>(&*n)) return toml::Value(*i);
            return toml::Value(std::get<double>(*n));
        }
        case doc_json::Token::String: {
            auto s = r.read_string();
            if (!s) return std::unexpected(s.error());
            return toml::Value(std::move(*s));
        }
        case doc_json::Token::Array: {
            if (auto o = r.begin_array("a sequence"); !o) return std::unexpected(o.error());
            toml::ValueArray out;
            while (true) {
                auto more = r.next_element();
                if (!more) return std::unexpected(more.error());
                if (!*more) return toml::Value(std::move(out));
                auto v = read_fragment(r);
                if (!v) return v;
                out.push_back(std::move(*v));
            }
        }
        case doc_json::Token::Object: {
            if (auto o = r.begin_object("a map"); !o) return std::unexpected(o.error());
            toml::ValueTable out;
            while (true) {
                auto key = r.next_key();
                if (!key) return std::unexpected(key.error());
                if (!*key) return toml::Value(std::move(out));
                auto v = read_fragment(r);
                if (!v) return v;
                out.insert_or_assign(std::move(**key), std::move(*v));
            }
        }
    }
    return std::unexpected(r.error("unreachable"));
}

Read<std::map<std::string, std::string>> read_assignments(Reader& r) {
    if (auto o = r.begin_object("a map"); !o) return std::unexpected(o.error());
    std::map<std::string, std::string> out;
    while (true) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return out;
        auto value = r.read_string();
        if (!value) return std::unexpected(value.error());
        out.insert_or_assign(std::move(**key), std::move(*value));
    }
}

// A record given as an array: exactly `count` elements, each read by `element(i)`.
template <class Element>
Read<void> read_positional(Reader& r, std::string_view what, std::size_t count, Element element) {
    if (auto o = r.begin_array(what); !o) return o;
    for (std::size_t i = 0; i < count; ++i) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more)
            return std::unexpected(
                r.error(format("invalid length {}, expected {} with {} elements", i, what, count)));
        if (auto e = element(i); !e) return e;
    }
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (*more) return std::unexpected(r.error("invalid length, expected fewer elements in array"));
    return {};
}

// An object with the given members (all required, others skipped) or an array of them.
template <std::size_t N, class Member>
Read<void> read_record(Reader& r, std::string_view what, const std::array<std::string_view, N>& names,
                       Member member) {
    auto token = r.peek();
    if (!token) return std::unexpected(token.error());
    if (*token == doc_json::Token::Array) return read_positional(r, what, N, member);
    doc_json::Fields fields(names);
    if (auto m = doc_json::read_members(r, what, fields, member); !m) return m;
    return fields.require_all(r);
}

Read<ManifestAsset> read_asset(Reader& r) {
    static constexpr std::array<std::string_view, 3> names{"kind", "name", "file"};
    ManifestAsset asset;
    auto done = read_record(r, "struct ManifestAsset", names, [&](std::size_t i) -> Read<void> {
        switch (i) {
            case 0:
                return doc_json::store(deserialize_kind(r), asset.kind);
            case 1:
                return doc_json::store(r.read_string(), asset.name);
            default:
                return doc_json::store(r.read_string(), asset.file);
        }
    });
    if (!done) return std::unexpected(done.error());
    return asset;
}

Read<Manifest> read_manifest(Reader& r) {
    static constexpr std::array<std::string_view, 5> names{"version", "name", "assets", "assignments",
                                                           "config_fragment"};
    Manifest m;
    auto done = read_record(r, "struct Manifest", names, [&](std::size_t i) -> Read<void> {
        switch (i) {
            case 0:
                return doc_json::store(r.read_u32(), m.version);
            case 1:
                return doc_json::store(r.read_string(), m.name);
            case 2:
                return doc_json::store(doc_json::read_sequence<ManifestAsset>(r, read_asset), m.assets);
            case 3:
                return doc_json::store(read_assignments(r), m.assignments);
            default:
                return doc_json::store(read_fragment(r), m.config_fragment);
        }
    });
    if (!done) return std::unexpected(done.error());
    if (auto f = r.finish(); !f) return std::unexpected(f.error());
    return m;
}

}  // namespace

std::string ManifestError::message() const {
    switch (kind) {
        case Kind::UnsupportedVersion:
            return format("unsupported manifest version {} (this build supports version {})", found,
                          Manifest::supported_version);
        case Kind::IllegalName:
            return format("illegal manifest name {:?}", subject);
        case Kind::IllegalAssetName:
            return format("illegal asset name {:?} in the manifest", subject);
        case Kind::DuplicateAsset:
            return format("the manifest describes the asset {:?} twice", subject);
        case Kind::DuplicateFile:
            return format("the manifest points two assets at {:?}", subject);
        case Kind::UnsafePath:
            return format("unsafe archive path {:?} in the manifest", subject);
        case Kind::UnknownSlot:
            return format("unknown parade slot {:?} in the manifest", subject);
        case Kind::Serialize:
            return format("could not serialize the manifest: {}", subject);
        case Kind::Parse:
            return format("could not parse the manifest: {}", subject);
        case Kind::FragmentSerialize:
            return format("could not serialize the config fragment: {}", subject);
        case Kind::FragmentParse:
            return format("could not parse the config fragment: {}", subject);
    }
    return subject;
}

std::expected<Manifest, ManifestError> Manifest::capture_strict(const Config& config, std::string_view name) {
    auto fragment = config_ser::config_fragment(with_finite_floats(config));
    if (!fragment) return std::unexpected(error(Kind::FragmentSerialize, fragment.error().message));
    Manifest m;
    m.name = std::string(name);
    m.assignments = manifest::assignments_of(config);
    m.config_fragment = toml::Value(std::move(*fragment));
    return m;
}

Manifest Manifest::capture(const Config& config, std::string_view name) {
    auto strict = capture_strict(config, name);
    if (strict) return std::move(*strict);
    trace::warn(format("manifest: could not capture the config: {}", strict.error()));
    Manifest m;
    m.name = std::string(name);
    m.assignments = manifest::assignments_of(config);
    return m;
}

void Manifest::add_asset(AssetKind kind, std::string_view asset_name) {
    assets.push_back(
        {kind, std::string(asset_name), format("assets/{}/{}.json", asset_kind_name(kind), asset_name)});
}

std::expected<void, ManifestError> Manifest::validate() const {
    if (version != supported_version)
        return std::unexpected(ManifestError{Kind::UnsupportedVersion, {}, version});
    const std::string_view trimmed = text::trim(name);
    bool name_ok = !trimmed.empty() && trimmed.size() <= 64;
    for (char32_t c : text::decode_utf8_lossy(trimmed)) name_ok = name_ok && !is_control(c);
    if (!name_ok) return std::unexpected(error(Kind::IllegalName, name));
    // What the earlier assets took, in ordered sets: a package may describe tens of
    // thousands of assets, and a tree keeps even a crafted list at n log n.
    std::set<std::pair<AssetKind, std::string_view>> described;
    std::set<std::string_view> files;
    for (const ManifestAsset& a : assets) {
        if (!drawn::is_legal_name(a.name)) return std::unexpected(error(Kind::IllegalAssetName, a.name));
        if (!package::is_safe_path(a.file)) return std::unexpected(error(Kind::UnsafePath, a.file));
        if (!described.emplace(a.kind, a.name).second)
            return std::unexpected(error(Kind::DuplicateAsset, a.name));
        if (!files.insert(a.file).second) return std::unexpected(error(Kind::DuplicateFile, a.file));
    }
    for (const auto& [key, value] : assignments) {
        if (!Slot::parse(key)) return std::unexpected(error(Kind::UnknownSlot, key));
        if (!drawn::is_legal_name(value)) return std::unexpected(error(Kind::IllegalAssetName, value));
    }
    return {};
}

std::expected<std::string, ManifestError> Manifest::to_json() const {
    doc_json::Writer w(doc_json::Layout::Pretty);
    w.begin_object();
    doc_json::u32_field(w, "version", version);
    doc_json::string_field(w, "name", name);
    w.key("assets");
    w.begin_array();
    for (const ManifestAsset& a : assets) {
        w.begin_object();
        doc_json::kind_field(w, a.kind);
        doc_json::string_field(w, "name", a.name);
        doc_json::string_field(w, "file", a.file);
        w.end_object();
    }
    w.end_array();
    w.key("assignments");
    w.begin_object();
    for (const auto& [key, value] : assignments) doc_json::string_field(w, key, value);
    w.end_object();
    w.key("config_fragment");
    write_value(w, config_fragment);
    w.end_object();
    return w.take();
}

std::expected<Manifest, ManifestError> Manifest::from_json(std::string_view text) {
    Reader r(text);
    auto m = read_manifest(r);
    if (!m) return std::unexpected(error(Kind::Parse, m.error().text()));
    return std::move(*m);
}

std::expected<AssignmentsConfig, ManifestError> Manifest::slot_assignments() const {
    AssignmentsConfig out;
    for (const auto& [key, value] : assignments) {
        const auto slot = Slot::parse(key);
        if (!slot) return std::unexpected(error(Kind::UnknownSlot, key));
        out.set_slot(*slot, value);
    }
    return out;
}

namespace manifest {

std::expected<Config, ManifestError> config_from_fragment(const Manifest& m) {
    auto config = Config::deserialize_value(toml::Value(m.config_fragment));
    if (!config) {
        std::string text = config.error().display();
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return std::unexpected(error(Kind::FragmentParse, std::move(text)));
    }
    drop_unsafe_backdrops(*config);
    return std::move(*config);
}

std::map<std::string, std::string> assignments_of(const Config& config) {
    std::map<std::string, std::string> out;
    for (const AssignmentEntry& e : config.assignments.entries()) {
        if (e.name) out.emplace(std::string(e.key), std::string(*e.name));
    }
    return out;
}

bool is_shareable_backdrop(std::string_view image) {
    const std::string_view t = text::trim(image);
    if (t.empty()) return true;  // names nothing; never opened
    if (path_rules::classify_windows(t) != path_rules::WindowsPath::NotAbsolute) return false;
    if (t.front() == '/' || t.front() == '\\' || t.find(':') != std::string_view::npos) return false;
    if (path_rules::has_reserved_component(t)) return false;
    std::size_t start = 0;
    while (start <= t.size()) {
        const std::size_t sep = t.find_first_of("/\\", start);
        const std::string_view part = t.substr(start, sep == std::string_view::npos ? sep : sep - start);
        if (part == "..") return false;
        if (sep == std::string_view::npos) break;
        start = sep + 1;
    }
    return true;
}

void drop_unsafe_backdrops(Config& config) {
    std::vector<BackdropConfig> kept;
    for (std::size_t i = 0; i < config.backdrop.size(); ++i) {
        BackdropConfig& entry = config.backdrop[i];
        if (is_shareable_backdrop(entry.image)) {
            kept.push_back(std::move(entry));
            continue;
        }
        trace::warn(
            format("share: backdrop {} of the shared look names {:?}, which is not a relative path "
                   "inside the backdrops folder: dropped",
                   i + 1, entry.image));
    }
    config.backdrop = std::move(kept);
}

}  // namespace manifest
}  // namespace zembrio
