// Runs trace operations given as arguments, in order, in a fresh process:
//   info:MSG  warn:MSG  enabled  guarded:MSG (info only when enabled)  setenv:NAME=VALUE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/trace.hpp"
#ifdef _WIN32
#include "src/platform/win32.hpp"

#include "src/platform/trace_win32.hpp"
#include "src/platform/wide.hpp"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    zembrio::platform::install_trace_backend();
#endif
    namespace trace = zembrio::trace;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto colon = arg.find(':');
        const std::string op = arg.substr(0, colon);
        const std::string value = colon == std::string::npos ? "" : arg.substr(colon + 1);
        if (op == "info") {
            trace::info(value);
        } else if (op == "warn") {
            trace::warn(value);
        } else if (op == "enabled") {
            trace::append_to_file(trace::enabled() ? "enabled=1" : "enabled=0");
        } else if (op == "guarded") {
            if (trace::enabled()) trace::info(value);
        } else if (op == "setenv") {
            const auto eq = value.find('=');
#ifdef _WIN32
            using zembrio::platform::utf8_to_wide;
            SetEnvironmentVariableW(utf8_to_wide(value.substr(0, eq)).c_str(),
                                    utf8_to_wide(value.substr(eq + 1)).c_str());
#else
            setenv(value.substr(0, eq).c_str(), value.substr(eq + 1).c_str(), 1);
#endif
        } else {
            std::fprintf(stderr, "trace_probe: unknown operation %s\n", arg.c_str());
            return 2;
        }
    }
    return 0;
}
