// Captures the trace log in-process for tests of the lines a module writes. Including this
// header installs a backend before main (so before any trace line) that turns informational
// lines on, names no trace file, keeps every line and still forwards warnings to stderr.
//
// It is the only backend a test binary installs: the whole binary may run as one process
// (ctest runs each test alone, a developer may not), so nothing a test does to the capture may
// outlive it. The kept lines are cleared as each test starts, and a test that wants the raw
// lines as well registers a TraceSink, which is unregistered when it goes out of scope.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/trace.hpp"

namespace zembrio::test {

// Where a sink's lines come from: the informational channel (standard output) or the warning
// one (standard error). Each line arrives whole, prefix, time and "\n" included.
enum class TraceChannel { Info, Warn };
using TraceSinkFn = std::function<void(TraceChannel, std::string_view line)>;

struct TraceCapture {
    std::mutex mutex;
    std::vector<std::string> lines;  // the message of each line, without prefix and time
    std::vector<const TraceSinkFn*> sinks;
};

inline TraceCapture& trace_capture() {
    static TraceCapture c;
    return c;
}

// Sees every trace line while it lives, and takes the warnings in place of standard error.
// Called on the thread that traces, under the capture's lock.
class TraceSink {
  public:
    explicit TraceSink(TraceSinkFn fn) : fn_(std::move(fn)) {
        auto& c = trace_capture();
        std::lock_guard lock(c.mutex);
        c.sinks.push_back(&fn_);
    }
    ~TraceSink() {
        auto& c = trace_capture();
        std::lock_guard lock(c.mutex);
        std::erase(c.sinks, &fn_);
    }
    TraceSink(const TraceSink&) = delete;
    TraceSink& operator=(const TraceSink&) = delete;

  private:
    TraceSinkFn fn_;
};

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

// Keeps the line and hands it to the sinks; whether a sink took it.
inline bool keep(TraceChannel channel, std::string_view line) {
    auto& c = trace_capture();
    std::lock_guard lock(c.mutex);
    c.lines.push_back(strip_prefix(line));
    for (const TraceSinkFn* sink : c.sinks) (*sink)(channel, line);
    return !c.sinks.empty();
}

// Clears the kept lines before every test, so a test sees only its own.
class ClearBetweenTests : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        auto& c = trace_capture();
        std::lock_guard lock(c.mutex);
        c.lines.clear();
    }
};

inline const bool installed = [] {
    trace::install_backend(trace::Backend{
        [](const char* name) -> std::optional<trace::EnvValue> {
            if (std::string_view(name) == "ZEMBRIO_TRACE") return trace::EnvValue{"1", true};
            return std::nullopt;
        },
        [](std::string_view line) { keep(TraceChannel::Info, line); },
        [](std::string_view line) {
            if (!keep(TraceChannel::Warn, line)) std::fwrite(line.data(), 1, line.size(), stderr);
        },
        [](const std::string&, std::string_view) {},
    });
    ::testing::UnitTest::GetInstance()->listeners().Append(new ClearBetweenTests);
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
