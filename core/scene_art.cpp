#include "core/scene_art.hpp"

#include "core/scene.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"

namespace zembrio {
namespace {

std::string_view size_name(const std::optional<SizeClass>& size) {
    return size ? size_class_name(*size) : std::string_view("sizeless");
}

}  // namespace

std::expected<DrawnAsset, DrawnError> load_scene_asset(
    const std::optional<std::array<std::filesystem::path, 4>>& folders, const SceneArtSource& source,
    AssetKind kind, std::string_view name) {
    if (folders && source.load_drawn) {
        const std::filesystem::path& folder = (*folders)[static_cast<std::size_t>(kind)];
        if (!folder.empty()) return source.load_drawn(folder, kind, name);
    }
    return std::unexpected(DrawnError{DrawnError::NotFound{std::string(name)}});
}

std::array<std::optional<DrawnAsset>, TRAIN_PLACES> Scene::load_duck_art(const Config& cfg) const {
    std::array<std::optional<DrawnAsset>, TRAIN_PLACES> out{};
    const auto entries = cfg.assignments.entries();
    for (std::size_t place = 0; place < TRAIN_PLACES; ++place) {
        // The first eleven entries are the duck slots in train order.
        const auto& name = entries[place].name;
        if (!name) continue;
        auto asset = load_scene_asset(kind_folders, art_source, AssetKind::Sprite, *name);
        if (!asset) {
            trace::info(format("scene: assigned sprite {} ignored: {}", *name, asset.error().message()));
            continue;
        }
        const SizeClass wanted = place < 2 ? SizeClass::Big : SizeClass::Small;
        if (asset->size != wanted) {
            trace::info(
                format("scene: assigned sprite {} ignored: it is a {} sprite, the slot wants a {} one", *name,
                       size_name(asset->size), size_class_name(wanted)));
            continue;
        }
        out[place] = std::move(*asset);
    }
    return out;
}

std::array<std::optional<Sprite>, RING_SLOTS> Scene::load_balloon_art(const Config& cfg) const {
    std::array<std::optional<Sprite>, RING_SLOTS> out{};
    const auto entries = cfg.assignments.entries();
    for (std::size_t k = 0; k < RING_SLOTS; ++k) {
        const auto& name = entries[TRAIN_PLACES + k].name;
        if (!name) continue;
        auto asset = load_scene_asset(kind_folders, art_source, AssetKind::Balloon, *name);
        if (!asset) {
            trace::info(format("scene: assigned balloon {} ignored: {}", *name, asset.error().message()));
            continue;
        }
        if (!asset->frames.empty()) out[k] = std::move(asset->frames.front());
    }
    return out;
}

std::optional<Sprite> Scene::load_grass_tile(const Config& cfg) const {
    if (!cfg.grass.tile) return std::nullopt;
    const std::string& name = *cfg.grass.tile;
    auto asset = load_scene_asset(kind_folders, art_source, AssetKind::Grass, name);
    if (!asset) {
        trace::info(format("scene: grass tile {} ignored: {}", name, asset.error().message()));
        return std::nullopt;
    }
    if (asset->frames.empty()) return std::nullopt;
    return std::move(asset->frames.front());
}

std::optional<DrawnAsset> Scene::load_decoration(const Config& cfg, SizeClass which) const {
    const auto& name = which == SizeClass::Big ? cfg.decorations.big : cfg.decorations.small;
    if (!name) return std::nullopt;
    auto asset = load_scene_asset(kind_folders, art_source, AssetKind::Decoration, *name);
    if (!asset) {
        trace::info(format("scene: decoration {} ignored: {}", *name, asset.error().message()));
        return std::nullopt;
    }
    if (asset->size != which) {
        trace::info(format("scene: decoration {} ignored: it is a {} decoration, the slot wants a {} one",
                           *name, size_name(asset->size), size_class_name(which)));
        return std::nullopt;
    }
    return std::move(*asset);
}

}  // namespace zembrio
