#include "src/store/stats_store.hpp"

#include "core/trace.hpp"
#include "core/util/text.hpp"
#include "src/platform/file_replace.hpp"
#include "src/store/files.hpp"

namespace zembrio::stats {

namespace fs = std::filesystem;
using store::path_text;

namespace {

// The file's stats, and why they are empty when the file is there but is not the record.
struct Found {
    Stats stats;
    std::optional<std::string> broken;
};

std::expected<Found, StatsError> read_stats(const fs::path& path) {
    auto bytes = store::read_file(path, max_file_bytes);
    if (!bytes) {
        switch (bytes.error().kind) {
            case store::ReadFailure::Kind::NotFound:
                return Found{};
            case store::ReadFailure::Kind::TooLarge:
                return Found{
                    {}, format("the file is {} bytes (the limit is {})", bytes.error().size, max_file_bytes)};
            case store::ReadFailure::Kind::Other:
                break;
        }
        return std::unexpected(StatsError{StatsError::Read{path_text(path), std::move(bytes.error().error)}});
    }
    if (!text::is_valid_utf8(*bytes)) return Found{{}, "the file is not UTF-8 text"};
    auto stats = Stats::deserialize(*bytes);
    if (!stats) return Found{{}, stats.error().text()};
    return Found{std::move(*stats), std::nullopt};
}

// Moves the broken file to the first free one of "<name>.broken", "<name>.broken-2", ...:
// a name that something holds is never replaced.
std::expected<fs::path, StatsError> keep_broken(const fs::path& path) {
    const auto refuse = [&](std::string error) {
        return std::unexpected(StatsError{StatsError::KeepBroken{path_text(path), std::move(error)}});
    };
    for (std::uint32_t n = 1; n <= max_broken_copies; ++n) {
        fs::path kept = path;
        kept += n == 1 ? std::string(".broken") : format(".broken-{}", n);
        auto moved = platform::move_to_new_name(path, kept);
        if (moved) return kept;
        if (!moved.error().taken) return refuse(std::move(moved.error().error));
    }
    return refuse(
        format("every name up to {}.broken-{} is taken", path_text(path.filename()), max_broken_copies));
}

}  // namespace

std::expected<Counted, StatsError> count_parade(const fs::path& path, std::string_view today,
                                                const std::vector<AchievementDef>& defs,
                                                std::chrono::milliseconds bound) {
    // The parade window's thread waits for no holder longer than the bound, its own
    // process's threads included.
    auto lock = store::lock_target_shared(path, bound, store::LockBound::EveryHolder);
    if (!lock)
        return std::unexpected(
            StatsError{StatsError::Read{path_text(path), store::lock_failure_text(lock.error(), bound)}});
    auto found = read_stats(path);
    if (!found) return std::unexpected(std::move(found.error()));
    if (found->broken) {
        auto kept = keep_broken(path);
        if (!kept) return std::unexpected(std::move(kept.error()));
        trace::warn(format("stats: {} is broken, starting over: {} (the broken file is kept as {})",
                           path_text(path), *found->broken, path_text(*kept)));
    }
    Counted counted{std::move(found->stats), {}, std::nullopt};
    counted.earned = counted.stats.record_parade(today, defs);
    if (auto saved = save(counted.stats, path); !saved) counted.unsaved = std::move(saved.error());
    return counted;
}

std::vector<AchievementDef> load_achievements(const fs::path& path) {
    auto bytes = store::read_file(path, max_file_bytes);
    if (!bytes) {
        if (bytes.error().kind == store::ReadFailure::Kind::TooLarge) {
            trace::warn(
                format("stats: {} is broken, using the built-in achievements: the file is {} bytes (the "
                       "limit is {})",
                       path_text(path), bytes.error().size, max_file_bytes));
        }
        return builtin_achievements();
    }
    if (!text::is_valid_utf8(*bytes)) return builtin_achievements();
    auto defs = parse_achievements(*bytes);
    if (!defs) {
        std::string message = defs.error().display();
        while (!message.empty() && message.back() == '\n') message.pop_back();
        trace::warn(
            format("stats: {} is broken, using the built-in achievements: {}", path_text(path), message));
        return builtin_achievements();
    }
    if (defs->empty()) return builtin_achievements();
    return std::move(*defs);
}

std::expected<void, StatsError> save(const Stats& stats, const fs::path& path) {
    auto written = store::write_atomic(path, stats.to_json(), "stats.json");
    if (!written) {
        return std::unexpected(
            StatsError{StatsError::Write{path_text(written.error().path), written.error().error}});
    }
    return {};
}

}  // namespace zembrio::stats
