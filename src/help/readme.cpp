#include "src/help/readme.hpp"

#include <fstream>
#include <system_error>

#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/path_text.hpp"
#include "core/util/text.hpp"

namespace zembrio::help {
namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kReadmeLimit = 16u << 20;

std::optional<std::string> read_whole(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size == 0 || size > kReadmeLimit) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return std::nullopt;
    return text;
}

}  // namespace

std::vector<fs::path> readme_candidates(const fs::path& exe) {
    std::vector<fs::path> out;
    if (exe.empty() || !exe.has_parent_path()) return out;
    const fs::path folder = exe.parent_path();
    out.push_back(folder / "README.md");
    const std::string name = path_text(folder.filename());
    int up = 0;
    if (name == "debug" || name == "release") up = 2;
    if (name == "deps" || name == "examples") up = 3;
    fs::path above = folder;
    for (int i = 0; i < up; ++i) {
        if (!above.has_parent_path() || above.parent_path() == above) return out;
        above = above.parent_path();
    }
    if (up > 0) out.push_back(above / "README.md");
    return out;
}

std::optional<std::string> read_first_readme(const std::vector<fs::path>& candidates) {
    for (const auto& path : candidates) {
        auto text = read_whole(path);
        if (text && !text->empty() && text::is_valid_utf8(*text)) return text;
    }
    return std::nullopt;
}

void restore_readme(const std::vector<fs::path>& candidates, std::string_view text) {
    if (candidates.empty()) return;
    const fs::path& target = candidates.front();
    std::error_code ec;
    const bool exists = fs::exists(target, ec);
    if (ec) return;
    if (exists) {
        const auto size = fs::file_size(target, ec);
        if (ec || size != 0) return;  // present: not ours to replace
    }
    fs::path tmp = target;
    tmp.replace_extension("zembrio-tmp");
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out.flush()) {
            trace::info(format("readme.restore write failed: could not write {}", path_text(tmp)));
            return;
        }
    }
    // One rename replaces the target, so a reader never sees it half written.
    fs::rename(tmp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        trace::info(format("readme.restore rename failed: {}", ec.message()));
        return;
    }
    trace::info("readme.restored");
}

std::string readme_text(const fs::path& exe, std::string_view builtin) {
    const auto candidates = readme_candidates(exe);
    if (auto text = read_first_readme(candidates)) return *text;
    restore_readme(candidates, builtin);
    if (auto text = read_first_readme(candidates)) return *text;
    return std::string(builtin);
}

}  // namespace zembrio::help
