#include "core/audio/event.hpp"

#include "core/util/text.hpp"

namespace zembrio {

std::optional<Waveform> parse_waveform(std::string_view text) {
    const std::string_view t = text::trim(text);
    if (text::equals_ignore_ascii_case(t, "sine")) return Waveform::Sine;
    if (text::equals_ignore_ascii_case(t, "triangle")) return Waveform::Triangle;
    if (text::equals_ignore_ascii_case(t, "square")) return Waveform::Square;
    return std::nullopt;
}

}  // namespace zembrio
