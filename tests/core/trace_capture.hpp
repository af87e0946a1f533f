// Captures the trace log in-process for tests of the lines a module writes. Including this
// header installs a backend before main (so before any trace line) that turns informational
// lines on, names no trace file, keeps every line and still forwards warnings to stderr.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/trace.hpp"

namespace zembrio::test {

struct TraceCapture {
    std::mutex mutex;
    std::vector<std::string> lines;  // the message of each line, without prefix and time
};

inline TraceCapture& trace_capture() {
    static TraceCapture c;
    return c;
}

namespace detail {

// "ZEMBRIO_TRACE 12.345 msg\n" or "ZEMBRIO_TRACE WARN 12.345 msg\n" -> "msg" / "WARN msg".
inline std::string strip_prefix(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    std::string out;
    constexpr std::string_view info = "ZEMBRIO_TRACE ";
    if (line.starts_with(info)) line.remove_prefix(info.size());
    if (line.starts_with("WARN ")) {
        out = "WARN ";
        line.remove_prefix(5);
    }
    if (const auto sp = line.find(' '); sp != std::string_view::npos) line.remove_prefix(sp + 1);
    return out + std::string(line);
}

inline void keep(std::string_view line) {
    auto& c = trace_capture();
    std::lock_guard lock(c.mutex);
    c.lines.push_back(strip_prefix(line));
}

inline const bool installed = [] {
    trace::install_backend(trace::Backend{
        [](const char* name) -> std::optional<trace::EnvValue> {
            if (std::string_view(name) == "ZEMBRIO_TRACE") return trace::EnvValue{"1", true};
            return std::nullopt;
        },
        [](std::string_view line) { keep(line); },
        [](std::string_view line) {
            keep(line);
            std::fwrite(line.data(), 1, line.size(), stderr);
        },
        [](const std::string&, std::string_view) {},
    });
    return true;
}();

}  // namespace detail

// The lines captured so far, and clearing them between the steps of a test.
inline std::vector<std::string> trace_lines() {
    auto& c = trace_capture();
    std::lock_guard lock(c.mutex);
    return c.lines;
}
inline void clear_trace() {
    auto& c = trace_capture();
    std::lock_guard lock(c.mutex);
    c.lines.clear();
}

}  // namespace zembrio::test
