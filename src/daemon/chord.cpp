#include "src/daemon/chord.hpp"

#include <optional>

#include "core/util/format.hpp"
#include "core/util/text.hpp"

namespace zembrio::hotkey {
namespace {

using Token = std::variant<Modifier, Key>;

// "f" and one or two digits naming function keys 1 to 24.
std::optional<std::uint8_t> function_number(std::string_view lower) {
    if (lower.size() < 2 || lower.size() > 3 || lower[0] != 'f') return std::nullopt;
    unsigned n = 0;
    for (char c : lower.substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n < 1 || n > 24) return std::nullopt;
    return static_cast<std::uint8_t>(n);
}

std::optional<Token> classify(std::string_view lower) {
    if (lower == "ctrl" || lower == "control") return Modifier::Ctrl;
    if (lower == "alt" || lower == "meta" || lower == "option") return Modifier::Alt;
    if (lower == "shift") return Modifier::Shift;
    if (lower == "super" || lower == "win" || lower == "windows" || lower == "cmd" || lower == "command")
        return Modifier::Super;
    if (lower == "space") return Key{Key::Space{}};
    if (lower == "esc" || lower == "escape") return Key{Key::Escape{}};
    if (auto n = function_number(lower)) return Key{Key::Function{*n}};
    if (auto chars = text::decode_utf8(lower); chars && chars->size() == 1)
        return Key{Key::Char{(*chars)[0]}};
    return std::nullopt;
}

}  // namespace

std::vector<Modifier> ModifierSet::list() const {
    std::vector<Modifier> out;
    for (Modifier m : {Modifier::Ctrl, Modifier::Alt, Modifier::Shift, Modifier::Super})
        if (contains(m)) out.push_back(m);
    return out;
}

std::string to_string(const ChordSpecError& e) {
    struct Render {
        std::string operator()(const ChordSpecError::Empty&) const { return "chord spec is empty"; }
        std::string operator()(const ChordSpecError::EmptySegment& s) const {
            return format("chord spec {} has an empty segment", text::quoted_excerpt(s.text));
        }
        std::string operator()(const ChordSpecError::UnknownToken& s) const {
            return format("chord spec has unknown token {}", text::quoted_excerpt(s.token));
        }
        std::string operator()(const ChordSpecError::ReservedEscape& s) const {
            return format("chord spec {} binds Esc, which is reserved for closing the windows",
                          text::quoted_excerpt(s.text));
        }
    };
    return std::visit(Render{}, e.value);
}

std::expected<ChordSpec, ChordSpecError> parse_chord(std::string_view chord) {
    if (text::trim(chord).empty()) return std::unexpected(ChordSpecError{ChordSpecError::Empty{}});
    ChordSpec spec;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = chord.find('+', start);
        const std::string_view segment =
            text::trim(chord.substr(start, plus == std::string_view::npos ? chord.npos : plus - start));
        if (segment.empty())
            return std::unexpected(ChordSpecError{ChordSpecError::EmptySegment{std::string(chord)}});
        const auto token = classify(text::ascii_lower(segment));
        if (!token)
            return std::unexpected(ChordSpecError{ChordSpecError::UnknownToken{std::string(segment)}});
        if (const auto* m = std::get_if<Modifier>(&*token))
            spec.modifiers.insert(*m);
        else
            spec.keys.push_back(std::get<Key>(*token));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    return spec;
}

}  // namespace zembrio::hotkey
