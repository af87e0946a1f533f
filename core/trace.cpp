#include "core/trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/util/format.hpp"
#include "core/util/text.hpp"

namespace zembrio::trace {
namespace {

std::optional<EnvValue> std_read_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    std::string s(v);
    const bool valid = text::is_valid_utf8(s);
    return EnvValue{std::move(s), valid};
}

std::mutex& console_mutex() {
    static std::mutex m;
    return m;
}

void std_write(std::FILE* stream, std::string_view line) {
    std::lock_guard lock(console_mutex());
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

void std_write_stdout(std::string_view line) { std_write(stdout, line); }
void std_write_stderr(std::string_view line) { std_write(stderr, line); }

void std_append(const std::string& path, std::string_view data) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (f == nullptr) return;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

Backend& backend() {
    static Backend b{std_read_env, std_write_stdout, std_write_stderr, std_append};
    return b;
}

bool read_enabled() {
    static const bool on = switch_from_env(backend().read_env("ZEMBRIO_TRACE"));
    return on;
}

const std::optional<std::string>& read_file_path() {
    static const std::optional<std::string> path = []() -> std::optional<std::string> {
        auto v = backend().read_env("ZEMBRIO_TRACE_FILE");
        if (!v) return std::nullopt;
        return std::move(v->text);
    }();
    return path;
}

std::chrono::steady_clock::time_point init_start() {
    static const auto start = std::chrono::steady_clock::now();
    return start;
}

double now_ms() {
    const auto start = init_start();
    const auto now = std::chrono::steady_clock::now();
    return now < start ? 0.0 : line_time_ms(now - start);
}

}  // namespace

void install_backend(const Backend& b) { backend() = b; }

bool switch_from_env(const std::optional<EnvValue>& value) {
    return value && value->valid && !value->text.empty() && value->text != "0";
}

double line_time_ms(std::chrono::steady_clock::duration elapsed) {
    using namespace std::chrono;
    if (elapsed.count() < 0) return 0.0;
    const auto secs = duration_cast<seconds>(elapsed);
    const auto nanos = duration_cast<nanoseconds>(elapsed - secs);
    return (static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1'000'000'000.0) *
           1000.0;
}

std::string info_line(double ms, std::string_view message) {
    return format("ZEMBRIO_TRACE {:.3} {}", ms, message);
}

std::string warn_line(double ms, std::string_view message) {
    return format("ZEMBRIO_TRACE WARN {:.3} {}", ms, message);
}

bool enabled() { return read_enabled(); }

void append_to_file(std::string_view line) {
    const auto& path = read_file_path();
    if (!path) return;
    std::string data(line);
    data += '\n';
    backend().append(*path, data);
}

void info(std::string_view message) {
    const std::string line = info_line(now_ms(), message);
    if (read_enabled()) backend().write_stdout(line + "\n");
    append_to_file(line);
}

void warn(std::string_view message) {
    const std::string line = warn_line(now_ms(), message);
    backend().write_stderr(line + "\n");
    append_to_file(line);
}

}  // namespace zembrio::trace
