// The sixteen parade places that art can be assigned to: two big duck places, nine small
// ones and five balloon places. A slot's key ("big_1" … "balloon_5") is its [assignments]
// key and the `slot` of a [[personality]] table.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

enum class SlotKind : std::uint8_t { Big = 0, Small = 1, Balloon = 2 };

// Slots per kind, indexed by the kind's number.
inline constexpr std::array<std::uint64_t, 3> SLOT_COUNTS{2, 9, 5};

// "big", "small", "balloon".
std::string_view key_word(SlotKind kind);

// Why a text is not a slot; carries the text as given, not its normalised form.
struct SlotParseError {
    enum Kind : std::uint8_t {
        NotASlot,    // no kind word, nothing or a non-digit after it, or a number beyond 64 bits
        OutOfRange,  // 0 or above the kind's slot count
    };
    Kind kind = NotASlot;
    std::string text{};
    // "unknown slot {:?}: use …" or "slot {:?} is out of range: use …", the text as given.
    std::string message() const;
    bool operator==(const SlotParseError&) const = default;
};

struct Slot {
    SlotKind kind = SlotKind::Big;
    std::uint64_t number = 1;  // from 1; valid up to the kind's slot count

    // "{}_{}": the key word and the number ("big_1", "small_9", "balloon_5").
    std::string key() const;
    // Forgiving: keeps only ASCII letters and digits, ignoring case, so "BIG1", "Small 3"
    // and "b-i-g-01" are slots; then the kind word, then a decimal number in range.
    static std::expected<Slot, SlotParseError> parse(std::string_view text);
    // The place in the train of eleven: big n is n − 1, small n is n + 1; none for a balloon.
    std::optional<std::size_t> train_index() const;

    bool operator==(const Slot&) const = default;
};

// The sixteen slots in key order: big 1, 2, small 1 … 9, balloon 1 … 5.
inline constexpr std::array<Slot, 16> ALL_SLOTS = [] {
    std::array<Slot, 16> all{};
    std::size_t i = 0;
    for (const SlotKind kind : {SlotKind::Big, SlotKind::Small, SlotKind::Balloon}) {
        for (std::uint64_t n = 1; n <= SLOT_COUNTS[static_cast<std::size_t>(kind)]; ++n) all[i++] = {kind, n};
    }
    return all;
}();

// The eleven duck keys in train order: "big_1", "big_2", "small_1" … "small_9".
std::vector<std::string> duck_slot_keys();

// One [assignments] entry as listed by AssignmentsConfig::entries; the name refers to the
// record's own text.
struct AssignmentEntry {
    std::string_view key;
    std::optional<std::string_view> name;
    bool operator==(const AssignmentEntry&) const = default;
};

}  // namespace zembrio
