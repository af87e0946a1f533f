#include "src/platform/file_replace.hpp"

#include <system_error>

#ifdef _WIN32
#include "src/platform/system_error.hpp"
#endif

namespace zembrio::platform {

std::expected<void, std::string> replace_file(const std::filesystem::path& from,
                                              const std::filesystem::path& to) {
#ifdef _WIN32
    // The C runtime's rename refuses an existing target; the move replaces it in one step on
    // the same volume, and its failure keeps the system's own reason (a sharing violation, a
    // read-only target) rather than a guessed errno.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return std::unexpected(last_error_text());
#else
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec) return std::unexpected(ec.message());
#endif
    return {};
}

}  // namespace zembrio::platform
