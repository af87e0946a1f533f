// The declaration of the whole command line as data: the top-level command, its verbs and
// sub-verbs, and every argument with its value name, type, default and help texts. The
// parser matches arguments against it and renders help, version and usage from it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zembrio::cli {

enum class ArgKind {
    Positional,  // the value in its place after the verb
    Option,      // --name VALUE or --name=VALUE
    Flag,        // --name alone
};

enum class ValueType {
    Path,    // an operating-system string; need not be valid Unicode
    Text,    // valid Unicode only
    Count,   // unsigned 32-bit decimal
    Origin,  // "X,Y", signed 32-bit
    Size,    // "W,H", unsigned 32-bit, nonzero
    Float,   // 64-bit float
    Bool,    // a flag's presence
};

struct Arg {
    std::string id;
    ArgKind kind = ArgKind::Option;
    std::string long_name;   // options and flags, without the leading "--"
    std::string value_name;  // options and positionals
    ValueType type = ValueType::Text;
    bool required = false;
    // Stands in for a missing value and is read exactly as a typed value.
    std::optional<std::string> default_text;
    std::string help;
    std::string long_help;  // empty: the long help shows `help`
    // Only origins: the value may begin with a hyphen (a negative X).
    bool allow_hyphen_values = false;
};

struct Command {
    std::string name;
    std::string help;
    std::string long_help;  // paragraphs separated by one empty line; empty: `help`
    std::string version;    // the top-level command only; empty: no version switch
    bool hidden = false;
    bool subcommand_required = false;
    std::vector<Arg> args;
    std::vector<Command> subcommands;
};

// The numeric defaults' decimal texts, made once and kept for the process's life.
const std::string& default_frames_text();
const std::string& default_fps_text();
const std::string& default_scale_text();

// Adds the twenty verbs, in declaration order, to `command`.
Command build_subcommands(Command command);

}  // namespace zembrio::cli
