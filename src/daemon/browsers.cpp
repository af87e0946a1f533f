#include "src/daemon/browsers.hpp"

#include <algorithm>

#include "core/browsers.hpp"
#include "core/util/text.hpp"

namespace zembrio::minimize {

bool is_own_window_class(std::string_view class_name) {
    return class_name == kPopupClass || class_name == kEditorClass || class_name == kHelpClass;
}

bool is_candidate(const WindowFacts& w) { return w.visible && !w.minimized && !w.tool_window && !w.cloaked; }

std::string normalize_process_name(std::string_view name) {
    std::string out = text::ascii_lower(text::trim(name));
    if (out.ends_with(".exe")) out.resize(out.size() - 4);
    return out;
}

std::string base_name_of_path(std::string_view path) {
    const auto cut = path.find_last_of("\\/");
    return std::string(text::trim(cut == std::string_view::npos ? path : path.substr(cut + 1)));
}

bool is_browser(std::string_view normalized_name, const std::vector<std::string>& names) {
    if (names.empty())
        return std::find(BUILTIN_BROWSER_NAMES.begin(), BUILTIN_BROWSER_NAMES.end(), normalized_name) !=
               BUILTIN_BROWSER_NAMES.end();
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return normalize_process_name(n) == normalized_name; });
}

}  // namespace zembrio::minimize
