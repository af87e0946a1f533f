// Whether the drawn-asset library holds an asset of a kind under a name, answered from
// a listing cache of the calling thread that is refreshed when the folder's modification
// time changes.
#pragma once

#include <string_view>

#include "core/config_repair.hpp"
#include "core/drawn.hpp"

namespace zembrio::host {

// False when the kind's folder cannot be resolved or created. Names compare byte for byte.
bool drawn_exists(AssetKind kind, std::string_view name);

// drawn_exists as the repair pass's lookup.
AssetLookup drawn_asset_lookup();

}  // namespace zembrio::host
