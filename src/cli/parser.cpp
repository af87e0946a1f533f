#include "src/cli/parser.hpp"

#include <algorithm>
#include <cassert>
#include <set>
#include <vector>

#include "core/util/format.hpp"
#include "core/util/text.hpp"
#include "src/cli/geometry.hpp"
#include "src/cli/numbers.hpp"

namespace zembrio::cli {
namespace {

// The text of a value for messages: invalid sequences (an unpaired surrogate's three bytes
// count as one) become U+FFFD.
std::string displayable(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == 0xED && i + 2 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0 &&
            (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80) {
            out += "\xEF\xBF\xBD";
            i += 3;
            continue;
        }
        std::size_t len = b < 0x80             ? 1
                          : (b & 0xE0) == 0xC0 ? 2
                          : (b & 0xF0) == 0xE0 ? 3
                          : (b & 0xF8) == 0xF0 ? 4
                                               : 1;
        len = std::min(len, s.size() - i);
        const auto piece = s.substr(i, len);
        if (text::is_valid_utf8(piece)) {
            out += piece;
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

bool looks_like_option(std::string_view token) { return token.size() > 1 && token.front() == '-'; }

// "--frames <FRAMES>", "--clear", "<IMAGE>" or "[NAME]": how messages and usage lines name an argument.
std::string arg_label(const Arg& arg) {
    switch (arg.kind) {
        case ArgKind::Positional:
            return arg.required ? "<" + arg.value_name + ">" : "[" + arg.value_name + "]";
        case ArgKind::Option:
            return "--" + arg.long_name + " <" + arg.value_name + ">";
        case ArgKind::Flag:
            return "--" + arg.long_name;
    }
    return {};
}

// Reads a raw value as the argument's type, or gives the reason it is refused.
std::expected<Value, std::string> read_value(const Arg& arg, const std::string& raw) {
    const bool unicode = text::is_valid_utf8(raw);
    switch (arg.type) {
        case ValueType::Path:
            return Value{raw};
        case ValueType::Text:
            if (!unicode) return std::unexpected("not valid Unicode");
            return Value{raw};
        case ValueType::Count:
            if (auto n = read_decimal(raw, false, 0, UINT32_MAX))
                return Value{static_cast<std::uint32_t>(*n)};
            return std::unexpected("expected a whole number from 0 to 4294967295");
        case ValueType::Float:
            if (auto x = read_float(raw)) return Value{*x};
            return std::unexpected("expected a number");
        case ValueType::Origin: {
            if (!unicode) return std::unexpected("not valid Unicode");
            auto origin = parse_origin_arg(raw);
            if (!origin) return std::unexpected(origin.error());
            return Value{*origin};
        }
        case ValueType::Size: {
            if (!unicode) return std::unexpected("not valid Unicode");
            auto size = parse_size_arg(raw);
            if (!size) return std::unexpected(size.error());
            return Value{*size};
        }
        case ValueType::Bool:
            break;
    }
    assert(false && "flags take no value");
    return std::unexpected("a flag takes no value");
}

bool has_long_help(const Command& cmd) {
    return !cmd.long_help.empty() ||
           std::any_of(cmd.args.begin(), cmd.args.end(), [](const Arg& a) { return !a.long_help.empty(); });
}

std::string usage_line(const Command& cmd, std::string_view path) {
    std::string line(path);
    const bool any_optional = std::any_of(cmd.args.begin(), cmd.args.end(), [](const Arg& a) {
        return a.kind != ArgKind::Positional && !a.required;
    });
    if (any_optional) line += " [OPTIONS]";
    for (const auto& a : cmd.args)
        if (a.kind != ArgKind::Positional && a.required) line += " " + arg_label(a);
    for (const auto& a : cmd.args)
        if (a.kind == ArgKind::Positional) line += " " + arg_label(a);
    if (!cmd.subcommands.empty()) line += cmd.subcommand_required ? " <COMMAND>" : " [COMMAND]";
    return line;
}

// One entry of a help listing: the label column and its help paragraphs.
struct Entry {
    std::string label;
    std::string help;
};

void append_two_column(std::string& out, std::string_view title, const std::vector<Entry>& entries,
                       std::size_t width) {
    if (entries.empty()) return;
    out += "\n";
    out += title;
    out += ":\n";
    for (const auto& e : entries) {
        std::string line = "  " + e.label;
        if (!e.help.empty()) {
            line.append(width + 2 - std::min(width, text::char_count(e.label)), ' ');
            line += e.help;
        }
        out += line + "\n";
    }
}

// The long layout: each entry's help below its label, indented, paragraphs kept.
void append_next_line(std::string& out, std::string_view title, const std::vector<Entry>& entries) {
    if (entries.empty()) return;
    out += "\n";
    out += title;
    out += ":\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += "\n";
        out += "  " + entries[i].label + "\n";
        std::string_view rest = entries[i].help;
        while (!rest.empty()) {
            const auto nl = rest.find('\n');
            const auto line = rest.substr(0, nl);
            if (!line.empty()) out += "          ";
            out += line;
            out += "\n";
            rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        }
    }
}

std::string render_help(const Command& cmd, std::string_view path, bool long_mode) {
    const bool explains_more = has_long_help(cmd);
    const bool next_line = long_mode && std::any_of(cmd.args.begin(), cmd.args.end(),
                                                    [](const Arg& a) { return !a.long_help.empty(); });
    auto with_default = [&](const Arg& a, std::string help) {
        if (!a.default_text) return help;
        const std::string note = "[default: " + *a.default_text + "]";
        if (help.empty()) return note;
        return help + (next_line ? "\n\n" : " ") + note;
    };
    auto arg_help = [&](const Arg& a) {
        return with_default(a, long_mode && !a.long_help.empty() ? a.long_help : a.help);
    };

    std::vector<Entry> commands;
    for (const auto& sub : cmd.subcommands)
        if (!sub.hidden) commands.push_back({sub.name, sub.help});
    std::vector<Entry> positionals;
    std::vector<Entry> options;
    for (const auto& a : cmd.args) {
        if (a.kind == ArgKind::Positional)
            positionals.push_back({arg_label(a), arg_help(a)});
        else
            options.push_back({"    " + arg_label(a), arg_help(a)});
    }
    std::string help_text = "Print help";
    if (explains_more) help_text += long_mode ? " (see a summary with '-h')" : " (see more with '--help')";
    options.push_back({"-h, --help", help_text});
    if (!cmd.version.empty()) options.push_back({"-V, --version", "Print version"});

    std::string out = long_mode && !cmd.long_help.empty() ? cmd.long_help : cmd.help;
    out += "\n\nUsage: " + usage_line(cmd, path) + "\n";
    std::size_t command_width = 0;
    for (const auto& e : commands) command_width = std::max(command_width, text::char_count(e.label));
    append_two_column(out, "Commands", commands, command_width);
    if (next_line) {
        append_next_line(out, "Arguments", positionals);
        append_next_line(out, "Options", options);
    } else {
        // Entries without help need no column, so they do not widen it.
        std::size_t width = 0;
        for (const auto* list : {&positionals, &options})
            for (const auto& e : *list)
                if (!e.help.empty()) width = std::max(width, text::char_count(e.label));
        append_two_column(out, "Arguments", positionals, width);
        append_two_column(out, "Options", options, width);
    }
    return out;
}

std::string error_text(std::string_view message, std::string_view usage) {
    return format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n", message, usage);
}

// The command being parsed, innermost last.
struct Frame {
    const Command* cmd;
    ArgMatches* matches;
    std::string path;  // the program name and the verbs so far, for usage lines
    std::size_t next_positional = 0;
    std::set<std::string> seen;
};

class Parser {
  public:
    Parser(const Command& top, std::string program) {
        frames_.push_back({&top, &root_, std::move(program), 0, {}});
    }

    std::expected<ArgMatches, ParseStop> run(std::span<const std::string> tokens) {
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const std::string& token = tokens[i];
            if (!only_values_ && token == "--") {
                only_values_ = true;
                continue;
            }
            std::optional<ParseStop> stop;
            if (!only_values_ && token.starts_with("--"))
                stop = long_option(token, tokens, i);
            else if (!only_values_ && looks_like_option(token))
                stop = short_option(token);
            else
                stop = value_token(token);
            if (stop) return std::unexpected(std::move(*stop));
        }
        for (auto& frame : frames_)
            if (auto stop = finish(frame)) return std::unexpected(std::move(*stop));
        return std::move(root_);
    }

  private:
    Frame& current() { return frames_.back(); }

    ParseStop usage_error(std::string_view message) {
        return {StopKind::UsageError, error_text(message, usage_line(*current().cmd, current().path))};
    }

    ParseStop help(bool long_mode) {
        return {StopKind::Help, render_help(*current().cmd, current().path, long_mode)};
    }

    std::optional<ParseStop> long_option(const std::string& token, std::span<const std::string> tokens,
                                         std::size_t& i) {
        const auto eq = token.find('=');
        const std::string name = token.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        std::optional<std::string> inline_value;
        if (eq != std::string::npos) inline_value = token.substr(eq + 1);
        const Command& cmd = *current().cmd;

        const bool is_help = name == "help";
        const bool is_version = name == "version" && !cmd.version.empty();
        if (is_help || is_version) {
            if (inline_value)
                return usage_error(format("unexpected value '{}' for '--{}' found; no more were expected",
                                          displayable(*inline_value), name));
            if (is_help) return help(true);
            return ParseStop{StopKind::Version, cmd.name + " " + cmd.version + "\n"};
        }
        const auto it = std::find_if(cmd.args.begin(), cmd.args.end(), [&](const Arg& a) {
            return a.kind != ArgKind::Positional && a.long_name == name;
        });
        if (it == cmd.args.end())
            return usage_error(format("unexpected argument '{}' found", displayable(token)));
        const Arg& arg = *it;
        if (!current().seen.insert(arg.id).second)
            return usage_error(format("the argument '{}' cannot be used multiple times", arg_label(arg)));
        if (arg.kind == ArgKind::Flag) {
            if (inline_value)
                return usage_error(format("unexpected value '{}' for '{}' found; no more were expected",
                                          displayable(*inline_value), arg_label(arg)));
            current().matches->values[arg.id] = true;
            return std::nullopt;
        }
        std::string raw;
        if (inline_value) {
            raw = *inline_value;
        } else if (i + 1 < tokens.size() && (arg.allow_hyphen_values || !looks_like_option(tokens[i + 1]))) {
            raw = tokens[++i];
        } else {
            return usage_error(format("a value is required for '{}' but none was supplied", arg_label(arg)));
        }
        return store(arg, raw);
    }

    std::optional<ParseStop> short_option(const std::string& token) {
        if (token == "-h") return help(false);
        if (token == "-V" && !current().cmd->version.empty())
            return ParseStop{StopKind::Version, current().cmd->name + " " + current().cmd->version + "\n"};
        return usage_error(format("unexpected argument '{}' found", displayable(token)));
    }

    std::optional<ParseStop> value_token(const std::string& token) {
        Frame& frame = current();
        const Command& cmd = *frame.cmd;
        if (!cmd.subcommands.empty() && !only_values_) {
            const auto it = std::find_if(cmd.subcommands.begin(), cmd.subcommands.end(),
                                         [&](const Command& c) { return c.name == token; });
            if (it == cmd.subcommands.end())
                return usage_error(format("unrecognized subcommand '{}'", displayable(token)));
            frame.matches->subcommand_name = it->name;
            frame.matches->subcommand = std::make_unique<ArgMatches>();
            ArgMatches* sub = frame.matches->subcommand.get();
            std::string path = frame.path + " " + it->name;
            frames_.push_back({&*it, sub, std::move(path), 0, {}});
            return std::nullopt;
        }
        std::size_t seen_positionals = 0;
        for (const auto& arg : cmd.args) {
            if (arg.kind != ArgKind::Positional) continue;
            if (seen_positionals++ == frame.next_positional) {
                ++frame.next_positional;
                return store(arg, token);
            }
        }
        return usage_error(format("unexpected argument '{}' found", displayable(token)));
    }

    std::optional<ParseStop> store(const Arg& arg, const std::string& raw) {
        auto value = read_value(arg, raw);
        if (!value)
            return usage_error(
                format("invalid value '{}' for '{}': {}", displayable(raw), arg_label(arg), value.error()));
        current().matches->values[arg.id] = std::move(*value);
        return std::nullopt;
    }

    // Defaults and absent flags, then the checks that need the whole command line.
    std::optional<ParseStop> finish(Frame& frame) {
        std::vector<std::string> missing;
        for (const auto& arg : frame.cmd->args) {
            if (frame.matches->values.contains(arg.id)) continue;
            if (arg.kind == ArgKind::Flag) {
                frame.matches->values[arg.id] = false;
            } else if (arg.default_text) {
                auto value = read_value(arg, *arg.default_text);
                assert(value && "a declared default must read as its own type");
                if (value) frame.matches->values[arg.id] = std::move(*value);
            } else if (arg.required) {
                missing.push_back(arg_label(arg));
            }
        }
        const std::string usage = usage_line(*frame.cmd, frame.path);
        if (!missing.empty()) {
            std::string message = "the following required arguments were not provided:";
            for (const auto& m : missing) message += "\n  " + m;
            return ParseStop{StopKind::UsageError, error_text(message, usage)};
        }
        if (frame.cmd->subcommand_required && !frame.matches->subcommand)
            return ParseStop{StopKind::MissingSubcommand, render_help(*frame.cmd, frame.path, false)};
        return std::nullopt;
    }

    ArgMatches root_;
    std::vector<Frame> frames_;
    bool only_values_ = false;
};

}  // namespace

std::string program_name(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    return displayable(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::expected<ArgMatches, ParseStop> parse(const Command& top, std::span<const std::string> args) {
    std::string program = args.empty() ? std::string() : program_name(args.front());
    Parser parser(top, program.empty() ? top.name : std::move(program));
    return parser.run(args.empty() ? args : args.subspan(1));
}

std::string render_error(const Command& top, std::string_view program, std::string_view message) {
    return error_text(message, usage_line(top, program));
}

}  // namespace zembrio::cli
