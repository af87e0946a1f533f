#include "core/toml/writer.hpp"

#include <algorithm>

namespace zembrio::toml {
namespace {

bool is_control(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F; }

std::size_t longest_run(std::string_view s, char c) {
    std::size_t best = 0;
    std::size_t run = 0;
    for (char x : s) {
        run = x == c ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

void append_escaped(std::string& out, char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    switch (c) {
        case '\b':
            out += "\\b";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\n':
            out += "\\n";
            return;
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        default:
            break;
    }
    const auto u = static_cast<unsigned char>(c);
    if (is_control(u)) {
        out += "\\u00";
        out += hex[u >> 4];
        out += hex[u & 0xF];
        return;
    }
    out += c;
}

std::string basic(std::string_view text) {
    std::string out = "\"";
    for (char c : text) append_escaped(out, c);
    return out + "\"";
}

// Line feeds stay as they are; a third double quote in a row is escaped so the run
// never reads as the closing delimiter.
std::string multiline_basic(std::string_view text) {
    std::string out = "\"\"\"";
    if (text.find('\n') != std::string_view::npos) out += '\n';
    std::size_t quotes = 0;
    for (char c : text) {
        if (c == '\n') {
            out += '\n';
            quotes = 0;
        } else if (c == '"') {
            if (++quotes == 3) {
                out += "\\\"";
                quotes = 0;
            } else {
                out += '"';
            }
        } else {
            append_escaped(out, c);
            quotes = 0;
        }
    }
    return out + "\"\"\"";
}

}  // namespace

std::string string_literal(std::string_view text) {
    bool dq = false, sq = false, bs = false, lf = false, ctrl = false;
    for (char c : text) {
        dq |= c == '"';
        sq |= c == '\'';
        bs |= c == '\\';
        lf |= c == '\n';
        ctrl |= is_control(static_cast<unsigned char>(c));
    }
    if (!dq && !bs && !lf && !ctrl) return basic(text);
    if (!sq && !lf && !ctrl) return "'" + std::string(text) + "'";
    if (!bs && !ctrl && longest_run(text, '"') < 3) return multiline_basic(text);
    if (!ctrl && longest_run(text, '\'') < 3)
        return "'''" + std::string(lf ? "\n" : "") + std::string(text) + "'''";
    return lf ? multiline_basic(text) : basic(text);
}

}  // namespace zembrio::toml
