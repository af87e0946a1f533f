#include "src/cli/command_line.hpp"

namespace zembrio::cli {
namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> split_command_line(std::u16string_view line) {
    std::vector<std::u16string> args;
    std::size_t i = 0;

    // The program path knows no escapes: a quote only toggles quoting.
    std::u16string program;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        const char16_t c = line[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (is_blank(c) && !quoted) {
            break;
        } else {
            program += c;
        }
    }
    args.push_back(std::move(program));
    while (i < line.size() && is_blank(line[i])) ++i;

    std::u16string current;
    bool pending = false;  // an argument has started, even if it stays empty ("")
    quoted = false;
    while (i < line.size()) {
        const char16_t c = line[i];
        if (is_blank(c) && !quoted) {
            args.push_back(std::move(current));
            current.clear();
            pending = false;
            while (i < line.size() && is_blank(line[i])) ++i;
            continue;
        }
        pending = true;
        if (c == u'\\') {
            std::size_t count = 0;
            while (i < line.size() && line[i] == u'\\') ++count, ++i;
            if (i < line.size() && line[i] == u'"') {
                current.append(count / 2, u'\\');
                if (count % 2 == 1) {
                    current += u'"';
                    ++i;
                }
            } else {
                current.append(count, u'\\');
            }
            continue;
        }
        if (c == u'"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                current += u'"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    if (pending) args.push_back(std::move(current));
    return args;
}

}  // namespace zembrio::cli
