#include "core/popup/notice.hpp"

namespace zembrio::popup {

bool HudMessage::expired(Instant now) const {
    const auto since = now > set_at ? now - set_at : std::chrono::steady_clock::duration::zero();
    return since >= life;
}

bool start_art_notice_shows(const std::optional<HudMessage>& shown, Instant now) {
    return !shown || !shown->reminder || shown->expired(now);
}

}  // namespace zembrio::popup
