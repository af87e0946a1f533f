// The command-line parser: matches the arguments against a declaration (definition.hpp)
// and renders help, version and usage errors from it.
//
// Its rules: long options only, as `--name VALUE` or `--name=VALUE`; the generated switches
// `-h` (short help) and `--help` (long help) on every command and `-V`/`--version` on the top
// one; a token that begins with a hyphen is an option name unless its option accepts hyphen
// values (origins), a lone `-` is a value, and `--` ends the options; a slash has no special
// meaning, so `/x` is a plain value. Arguments are read left to right and the first problem
// ends the parse.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "src/cli/definition.hpp"
#include "src/cli/matches.hpp"

namespace zembrio::cli {

// Why the parse ended without matches.
enum class StopKind {
    Help,               // -h or --help
    Version,            // -V or --version
    MissingSubcommand,  // a group verb alone: its help, as a usage error
    UsageError,
};

struct ParseStop {
    StopKind kind;
    std::string text;  // rendered, ready to print, ending in a line break

    bool to_stderr() const { return kind != StopKind::Help && kind != StopKind::Version; }
    int exit_code() const { return to_stderr() ? 2 : 0; }
};

// `args` starts with the program path, whose file name names the program in usage lines.
std::expected<ArgMatches, ParseStop> parse(const Command& top, std::span<const std::string> args);

// The file name of the program path, for usage lines.
std::string program_name(std::string_view path);

// A usage error of `top` in the parser's layout (used for failures found after parsing).
std::string render_error(const Command& top, std::string_view program, std::string_view message);

}  // namespace zembrio::cli
