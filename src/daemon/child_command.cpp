#include "src/daemon/child_command.hpp"

#include "core/util/float_text.hpp"
#include "core/util/format.hpp"

namespace zembrio::spawn {

std::string format_scale(double scale) { return float_display(scale); }

std::vector<std::string> popup_args(const MonitorGeometry& g) {
    return {"popup",   "--origin",           format("{},{}", g.x, g.y), "--size", format("{},{}", g.w, g.h),
            "--scale", format_scale(g.scale)};
}

std::vector<std::string> window_args(std::string_view verb, const MonitorGeometry& g) {
    return {std::string(verb), "--origin", format("{},{}", g.x, g.y), "--size", format("{},{}", g.w, g.h)};
}

std::vector<std::string> editor_args(const MonitorGeometry& g) { return window_args("editor", g); }

std::wstring quote_argument(std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are escapes: double them, then escape the quote.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& args) {
    std::wstring out = L"\"";
    out += program;
    out += L'"';
    for (const auto& a : args) {
        out += L' ';
        out += quote_argument(a);
    }
    return out;
}

}  // namespace zembrio::spawn
