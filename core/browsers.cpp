#include "core/browsers.hpp"

#include <vector>

#include "core/config.hpp"
#include "core/util/text.hpp"

namespace zembrio {

std::optional<std::string> normalize_browser_name(std::string_view name) {
    std::string out = text::ascii_lower(text::trim(name));
    while (out.ends_with(".exe")) out.resize(out.size() - 4);
    if (out.empty()) return std::nullopt;
    return out;
}

std::vector<std::string> BrowsersConfig::effective_names() const {
    if (names.empty()) return {BUILTIN_BROWSER_NAMES.begin(), BUILTIN_BROWSER_NAMES.end()};
    std::vector<std::string> out;
    for (const std::string& name : names) {
        if (auto n = normalize_browser_name(name)) out.push_back(std::move(*n));
    }
    return out;
}

}  // namespace zembrio
