// Chord texts of the [hotkey] settings ("Z+E+Shift+Space") and their parse. Pure.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zembrio::hotkey {

enum class Modifier : std::uint8_t { Ctrl, Alt, Shift, Super };

// A set of modifiers; `list` follows the declaration order.
class ModifierSet {
  public:
    void insert(Modifier m) { bits_ |= bit(m); }
    void erase(Modifier m) { bits_ &= static_cast<std::uint8_t>(~bit(m)); }
    void clear() { bits_ = 0; }
    bool contains(Modifier m) const { return (bits_ & bit(m)) != 0; }
    bool contains_all(ModifierSet other) const { return (bits_ & other.bits_) == other.bits_; }
    bool empty() const { return bits_ == 0; }
    std::vector<Modifier> list() const;
    bool operator==(const ModifierSet&) const = default;

  private:
    static std::uint8_t bit(Modifier m) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(m)); }
    std::uint8_t bits_ = 0;
};

// A non-modifier key. ASCII letters are held in lower case.
struct Key {
    struct Char {
        char32_t c;
        auto operator<=>(const Char&) const = default;
    };
    struct Space {
        auto operator<=>(const Space&) const = default;
    };
    struct Escape {
        auto operator<=>(const Escape&) const = default;
    };
    struct Function {
        std::uint8_t number;  // 1 to 24
        auto operator<=>(const Function&) const = default;
    };
    // A key the hook's key table does not name; all of them are equal. The grammar never makes one.
    struct Other {
        auto operator<=>(const Other&) const = default;
    };

    std::variant<Char, Space, Escape, Function, Other> value;

    auto operator<=>(const Key&) const = default;
};

struct ChordSpec {
    std::vector<Key> keys;  // in the order written; a key written twice is held twice
    ModifierSet modifiers;
    bool operator==(const ChordSpec&) const = default;
};

struct ChordSpecError {
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    struct EmptySegment {
        std::string text;  // the whole chord text as written
        bool operator==(const EmptySegment&) const = default;
    };
    struct UnknownToken {
        std::string token;  // trimmed, in the letter case written
        bool operator==(const UnknownToken&) const = default;
    };
    // Never made by the parser: the listener refuses chords that bind Esc.
    struct ReservedEscape {
        std::string text;
        bool operator==(const ReservedEscape&) const = default;
    };

    std::variant<Empty, EmptySegment, UnknownToken, ReservedEscape> value;

    bool operator==(const ChordSpecError&) const = default;
};

std::string to_string(const ChordSpecError& e);

std::expected<ChordSpec, ChordSpecError> parse_chord(std::string_view text);

}  // namespace zembrio::hotkey
