#include "src/cli/verb_files.hpp"

#include <system_error>

#include "core/util/format.hpp"
#include "src/host/folders.hpp"

namespace zembrio::cli {

std::optional<std::filesystem::path> locate_config_file(Console& console) {
    auto path = host::config_path();
    if (!path) {
        console.err_line(format("zembrio: cannot locate the config file: {}", path.error()));
        return std::nullopt;
    }
    return *path;
}

int print_names(const std::vector<std::string>& names, std::string_view none, Console& console) {
    if (names.empty()) {
        console.out_line(none);
        return 0;
    }
    std::string text;
    for (const auto& name : names) text += format("  {}\n", name);
    console.out(text);
    return 0;
}

bool has_metadata(const std::filesystem::path& path) {
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    return !ec && st.type() != std::filesystem::file_type::not_found;
}

}  // namespace zembrio::cli
