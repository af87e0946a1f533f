// stats.json on disk: read at the start of a parade (a missing or broken file starts
// over), rewritten atomically after it, never backed up.
#pragma once

#include <expected>
#include <filesystem>

#include "core/stats.hpp"

namespace zembrio::stats {

// The stats of the file; empty stats when it cannot be read, and after the warning
// "stats: {} is broken, starting over: {}" when it does not parse or is larger than
// 4194304 bytes. Never fails.
Stats load(const std::filesystem::path& path);

// Writes all five members through a temporary file and a rename.
std::expected<void, StatsError> save(const Stats& stats, const std::filesystem::path& path);

// The definitions of achievements.toml; the built-ins when the file cannot be read or
// defines none, and after the warning "stats: {} is broken, using the built-in
// achievements: {}" when it does not parse. Never fails.
std::vector<AchievementDef> load_achievements(const std::filesystem::path& path);

// Files above this many bytes are never read (the drawn documents' limit).
inline constexpr std::uint64_t max_file_bytes = 4194304;

}  // namespace zembrio::stats
