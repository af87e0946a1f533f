// The repair pass: makes any configuration that has been read safe to run. Each rule that
// changes a value warns; the rules for plain values also record the new value as a TOML
// literal so that the start-up loader can splice it into config.toml in place. Names of
// art, list shapes and normalisations change the configuration in memory only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "core/drawn.hpp"

namespace zembrio {

// One value to write back: key (or "#{}.{}" selector of one of the [[table]] tables),
// the TOML literal, the table (empty for the top level).
struct ConfigRepair {
    std::string key;
    std::string value;
    std::string table;
    bool operator==(const ConfigRepair&) const = default;
};

struct RepairLog {
    std::vector<ConfigRepair> entries;

    bool empty() const { return entries.empty(); }
    std::size_t size() const { return entries.size(); }

    void push_int(std::string_view table, std::string_view key, std::int64_t value);
    void push_uint(std::string_view table, std::string_view key, std::uint64_t value);
    // Whole numbers get ".0", others the shortest text that reads back as the same double.
    void push_float(std::string_view table, std::string_view key, double value);
    void push_text(std::string_view table, std::string_view key, std::string_view value);
    void push_cell_size(std::string_view table, std::string_view key, std::array<std::uint32_t, 2> value);
    void push_personality_float(std::size_t index, std::string_view key, double value);
};

// Whether the drawn-asset store holds an asset of that kind with exactly that name. The
// shell answers from the asset folders; an empty lookup answers false.
struct AssetLookup {
    std::function<bool(AssetKind, std::string_view)> exists;
    bool has(AssetKind kind, std::string_view name) const { return exists && exists(kind, name); }
};

// The selector of a key in the n-th of all the [[table]] tables of the file, counted
// across any other tables between them, as the array's elements are: "#{}.{}".
std::string array_selector(std::size_t index, std::string_view key);

}  // namespace zembrio
