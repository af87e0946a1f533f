// stats.json on disk: each parade counts itself in one step under the file's lock, from
// the read to the write, so parades that start together all count. A file that does not
// parse is kept beside under a name that says so before the count starts over; one that
// cannot be read is left as it is. The file is rewritten atomically, never backed up.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/stats.hpp"

namespace zembrio::stats {

// What counting one parade did.
struct Counted {
    Stats stats;                        // the record with this parade in it
    std::vector<std::string> earned;    // the names newly earned, in definition order
    std::optional<StatsError> unsaved;  // the write failed: the count is in `stats` only
};

// How long a parade waits for another one's count (a read and a write of a small file).
inline constexpr std::chrono::milliseconds lock_wait{2000};

// Reads stats.json, records one parade on `today` (date text) and writes the file back,
// under the file's lock taken within `bound`. A missing file starts from empty stats. One
// that is there but is not the record (not UTF-8, does not parse, larger than
// max_file_bytes) is first moved to "<name>.broken", or "<name>.broken-2" and on when
// that is taken, after the warning "stats: {} is broken, starting over: {} (the broken
// file is kept as {})". A file that cannot be read (Read), a lock that does not come
// (Read) or a broken file that cannot be moved (KeepBroken) writes nothing: the parade
// is not counted.
std::expected<Counted, StatsError> count_parade(const std::filesystem::path& path, std::string_view today,
                                                const std::vector<AchievementDef>& defs,
                                                std::chrono::milliseconds bound = lock_wait);

// Writes all five members through a temporary file and a rename.
std::expected<void, StatsError> save(const Stats& stats, const std::filesystem::path& path);

// The definitions of achievements.toml; the built-ins when the file cannot be read or
// defines none, and after the warning "stats: {} is broken, using the built-in
// achievements: {}" when it does not parse. Never fails.
std::vector<AchievementDef> load_achievements(const std::filesystem::path& path);

// Files above this many bytes are never read (the drawn documents' limit).
inline constexpr std::uint64_t max_file_bytes = 4194304;

// The numbered names a broken file may take, "<name>.broken-2" up to this.
inline constexpr std::uint32_t max_broken_copies = 999;

}  // namespace zembrio::stats
