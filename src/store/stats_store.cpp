#include "src/store/stats_store.hpp"

#include "core/trace.hpp"
#include "core/util/text.hpp"
#include "src/store/files.hpp"

namespace zembrio::stats {

namespace fs = std::filesystem;
using store::path_text;

Stats load(const fs::path& path) {
    auto bytes = store::read_file(path, max_file_bytes);
    if (!bytes) {
        if (bytes.error().kind == store::ReadFailure::Kind::TooLarge) {
            trace::warn(format("stats: {} is broken, starting over: the file is {} bytes (the limit is {})",
                               path_text(path), bytes.error().size, max_file_bytes));
        }
        return {};
    }
    if (!text::is_valid_utf8(*bytes)) return {};
    auto stats = Stats::deserialize(*bytes);
    if (!stats) {
        trace::warn(format("stats: {} is broken, starting over: {}", path_text(path), stats.error().text()));
        return {};
    }
    return std::move(*stats);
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
