#include "core/slots.hpp"

#include <limits>

#include "core/config.hpp"
#include "core/util/format.hpp"

namespace zembrio {

namespace {

using Field = std::optional<std::string> AssignmentsConfig::*;

// The [assignments] keys and fields in ALL_SLOTS order.
constexpr std::array<std::string_view, 16> kKeys = {
    "big_1",   "big_2",   "small_1", "small_2",   "small_3",   "small_4",   "small_5",   "small_6",
    "small_7", "small_8", "small_9", "balloon_1", "balloon_2", "balloon_3", "balloon_4", "balloon_5",
};
constexpr std::array<Field, 16> kFields = {
    &AssignmentsConfig::big_1,     &AssignmentsConfig::big_2,     &AssignmentsConfig::small_1,
    &AssignmentsConfig::small_2,   &AssignmentsConfig::small_3,   &AssignmentsConfig::small_4,
    &AssignmentsConfig::small_5,   &AssignmentsConfig::small_6,   &AssignmentsConfig::small_7,
    &AssignmentsConfig::small_8,   &AssignmentsConfig::small_9,   &AssignmentsConfig::balloon_1,
    &AssignmentsConfig::balloon_2, &AssignmentsConfig::balloon_3, &AssignmentsConfig::balloon_4,
    &AssignmentsConfig::balloon_5,
};

std::uint64_t count_of(SlotKind kind) { return SLOT_COUNTS[static_cast<std::size_t>(kind)]; }

// The slot's position in ALL_SLOTS, or none when its number is out of range.
std::optional<std::size_t> position_of(const Slot& slot) {
    if (slot.number < 1 || slot.number > count_of(slot.kind)) return std::nullopt;
    std::size_t first = 0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(slot.kind); ++k) first += SLOT_COUNTS[k];
    return first + (slot.number - 1);
}

}  // namespace

std::string_view key_word(SlotKind kind) {
    switch (kind) {
        case SlotKind::Big:
            return "big";
        case SlotKind::Small:
            return "small";
        case SlotKind::Balloon:
            return "balloon";
    }
    return "big";
}

std::string SlotParseError::message() const {
    constexpr std::string_view kUse = "use BIG1..BIG2, SMALL1..SMALL9 or BALLOON1..BALLOON5";
    if (kind == OutOfRange) return format("slot {:?} is out of range: {}", text, kUse);
    return format("unknown slot {:?}: {}", text, kUse);
}

std::string Slot::key() const { return format("{}_{}", key_word(kind), number); }

std::expected<Slot, SlotParseError> Slot::parse(std::string_view text) {
    const auto fail = [&](SlotParseError::Kind kind) {
        return std::unexpected(SlotParseError{kind, std::string(text)});
    };
    std::string norm;
    for (const char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        // Bytes of non-ASCII characters are never letters or digits here, so they go too.
        if (letter || digit) norm += text::ascii_upper(c);
    }
    struct Word {
        std::string_view word;
        SlotKind kind;
    };
    constexpr Word kWords[] = {
        {"BALLOON", SlotKind::Balloon}, {"SMALL", SlotKind::Small}, {"BIG", SlotKind::Big}};
    for (const Word& w : kWords) {
        if (!norm.starts_with(w.word)) continue;
        const std::string_view rest = std::string_view(norm).substr(w.word.size());
        if (rest.empty()) return fail(SlotParseError::NotASlot);
        std::uint64_t n = 0;
        for (const char c : rest) {
            if (c < '0' || c > '9') return fail(SlotParseError::NotASlot);
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                return fail(SlotParseError::NotASlot);
            n = n * 10 + digit;
        }
        if (n == 0 || n > count_of(w.kind)) return fail(SlotParseError::OutOfRange);
        return Slot{w.kind, n};
    }
    return fail(SlotParseError::NotASlot);
}

std::optional<std::size_t> Slot::train_index() const {
    if (kind == SlotKind::Balloon) return std::nullopt;
    return position_of(*this);  // big 1, 2 and small 1 … 9 come first in ALL_SLOTS
}

std::vector<std::string> duck_slot_keys() {
    std::vector<std::string> keys;
    for (const Slot& slot : ALL_SLOTS) {
        if (slot.kind != SlotKind::Balloon) keys.push_back(slot.key());
    }
    return keys;
}

void AssignmentsConfig::set_slot(const Slot& slot, std::optional<std::string> name) {
    if (const auto at = position_of(slot)) this->*kFields[*at] = std::move(name);
}

std::array<AssignmentEntry, 16> AssignmentsConfig::entries() const {
    std::array<AssignmentEntry, 16> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::optional<std::string>& field = this->*kFields[i];
        out[i] = {kKeys[i], field ? std::optional<std::string_view>(*field) : std::nullopt};
    }
    return out;
}

}  // namespace zembrio
