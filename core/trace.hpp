// The trace log: the one diagnostic channel of every process.
//
// Informational lines reach standard output only when ZEMBRIO_TRACE is on; warnings always
// reach standard error; both are appended to the file named by ZEMBRIO_TRACE_FILE. Callers
// pass a finished message that starts with a dotted event name ("popup.window-created").
// Safe to call from any thread; the switch, the file path and the start instant are each
// set up once per process on first use.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio::trace {

void info(std::string_view message);
void warn(std::string_view message);
// Whether informational lines are on; callers with costly messages ask first.
bool enabled();
// Appends the line and "\n" to the trace file, when one is named; failures are ignored.
void append_to_file(std::string_view line);

// An environment value as the process sees it: `valid` is false when it is not valid Unicode.
struct EnvValue {
    std::string text;
    bool valid = true;
};

// The process services the log stands on. The default uses the C library; the Windows
// shell installs one that reads the environment as UTF-16 and shares the trace file.
struct Backend {
    std::optional<EnvValue> (*read_env)(const char* name);
    void (*write_stdout)(std::string_view line);
    void (*write_stderr)(std::string_view line);
    void (*append)(const std::string& path, std::string_view data);
};

// Replaces the backend; call before the first trace line of the process.
void install_backend(const Backend& backend);

// The rules behind the once-initialised values, exposed for tests.
bool switch_from_env(const std::optional<EnvValue>& value);
double line_time_ms(std::chrono::steady_clock::duration elapsed);
std::string info_line(double ms, std::string_view message);
std::string warn_line(double ms, std::string_view message);

}  // namespace zembrio::trace
