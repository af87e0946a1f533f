#include "src/balloons/balloon_loader.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/drawn.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/path_rules.hpp"
#include "core/util/unicode_case.hpp"
#include "src/balloons/balloon_sources.hpp"
#include "src/store/drawn_store.hpp"
#include "src/store/files.hpp"
#include "src/thread_name.hpp"

namespace zembrio::balloon_loader {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PICTURE_EXTENSIONS[] = {"png", "jpg", "jpeg", "gif", "bmp", "ans"};

bool is_sep(char c) { return c == '/' || c == '\\'; }

// The components of a typed text, split at either separator on every platform.
std::vector<std::string_view> components(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || is_sep(text[i])) {
            if (i > start) out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Only a bare file name joins onto the balloons folder: a separator, a drive or stream
// colon or a reserved device name could reach outside it or open a device.
bool joins_inside(std::string_view text) {
    if (std::any_of(text.begin(), text.end(), [](char c) { return is_sep(c) || c == ':'; })) return false;
    return text != "." && text != ".." && !path_rules::is_reserved_device_name(text);
}

// Ordered by extension rank, then by path, component by component, each by its bytes.
bool better_match(const fs::path& a, const fs::path& b) {
    const auto ra = balloon_sources::extension_rank(a);
    const auto rb = balloon_sources::extension_rank(b);
    if (ra != rb) return ra < rb;
    std::vector<std::string> ca, cb;
    for (const auto& c : a) ca.push_back(store::path_text(c));
    for (const auto& c : b) cb.push_back(store::path_text(c));
    return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
}

std::optional<fs::path> match_in_tree(const fs::path& folder, std::string_view text) {
    const std::string q = text::unicode_lower(text);
    const auto parts = components(q);
    const std::string_view last = parts.empty() ? std::string_view(q) : parts.back();
    // A typed extension turns the stem match off: "my.art" never finds "my.art.png".
    const bool stem_match = last.find('.', 1) == std::string_view::npos;
    std::optional<fs::path> best;
    for (const fs::path& found : balloon_sources::walk(folder)) {
        const std::string n = text::unicode_lower(store::path_text(found.filename()));
        bool matches = n == q;
        if (!matches && stem_match && n.size() > q.size() + 1 && n.starts_with(q) && n[q.size()] == '.') {
            const std::string_view ext = std::string_view(n).substr(q.size() + 1);
            matches = std::find(std::begin(PICTURE_EXTENSIONS), std::end(PICTURE_EXTENSIONS), ext) !=
                      std::end(PICTURE_EXTENSIONS);
        }
        if (matches && (!best || better_match(found, *best))) best = found;
    }
    return best;
}

std::optional<fs::path> choose_picture(const BalloonRequest& request, bool& dotdot) {
    const std::string& text = request.text;
    if (path_rules::is_absolute(text)) return store::utf8_path(text);
    const auto parts = components(text);
    if (std::find(parts.begin(), parts.end(), "..") != parts.end()) {
        dotdot = true;
        return std::nullopt;
    }
    if (request.balloons_dir.empty()) return std::nullopt;
    if (joins_inside(text)) {
        fs::path joined = request.balloons_dir / store::utf8_path(text);
        if (balloon_sources::is_readable_file(joined)) return joined;
    }
    return match_in_tree(request.balloons_dir, text);
}

std::variant<Sprite, std::string> drawn_balloon(const fs::path& folder, const std::string& text,
                                                const std::string& not_found) {
    auto exact = drawn::load(folder, AssetKind::Balloon, text);
    if (exact) return std::move(exact->frames.front());
    for (const std::string& listed : drawn::list_names(folder)) {
        if (!text::equals_ignore_ascii_case(listed, text)) continue;
        auto loaded = drawn::load(folder, AssetKind::Balloon, listed);
        if (loaded) return std::move(loaded->frames.front());
        trace::info(format("balloon_resolve: drawn balloon {} ignored: {}", listed, loaded.error()));
        return not_found;
    }
    trace::info(format("balloon_resolve: no drawn balloon {}: {}", text, exact.error()));
    return not_found;
}

std::variant<Sprite, std::string> answer(const BalloonRequest& request, const DrawnBalloonsDir& drawn_balloons) {
    const std::string upper = text::to_upper(request.text);
    const std::string not_found = format("CANNOT LOAD {}: NOT FOUND - CTRL O FOR THE ART FOLDER", upper);
    auto folder = drawn_balloons();
    if (!folder) return format("CANNOT LOAD {}: {}", upper, folder.error());
    if (request.text.empty()) return std::string("TYPE A NAME FIRST");

    bool dotdot = false;
    const auto picture = choose_picture(request, dotdot);
    if (dotdot) return not_found;
    if (picture && balloon_sources::is_readable_file(*picture)) {
        if (auto cached = balloon_sources::load_cache(*picture, request.rx, request.ry)) return std::move(*cached);
        auto sprite = balloon_sources::convert(*picture, request.rx, request.ry);
        if (!sprite) return format("CANNOT LOAD {}: {}", upper, sprite.error().to_string());
        return std::move(*sprite);
    }
    return drawn_balloon(*folder, request.text, not_found);
}

}  // namespace

BalloonReply resolve(const BalloonRequest& request, const DrawnBalloonsDir& drawn_balloons) {
    return BalloonReply{request.text, answer(request, drawn_balloons), request.rx, request.ry};
}

void run(Receiver<BalloonRequest> requests, Sender<BalloonReply> replies, DrawnBalloonsDir drawn_balloons) {
    while (auto request = requests.recv()) {
        if (!replies.send(resolve(*request, drawn_balloons))) return;
    }
}

void thread_main(Receiver<BalloonRequest> requests, Sender<BalloonReply> replies, DrawnBalloonsDir drawn_balloons) {
    name_current_thread(THREAD_NAME);
    run(std::move(requests), std::move(replies), std::move(drawn_balloons));
}

std::optional<Link> start(DrawnBalloonsDir drawn_balloons) {
    auto [request_tx, request_rx] = make_channel<BalloonRequest>();
    auto [reply_tx, reply_rx] = make_channel<BalloonReply>();
    try {
        std::thread(thread_main, std::move(request_rx), std::move(reply_tx), std::move(drawn_balloons)).detach();
    } catch (const std::system_error&) {
        trace::warn("popup: could not start the balloon loader thread");
        return std::nullopt;
    }
    return Link{std::move(request_tx), std::move(reply_rx)};
}

}  // namespace zembrio::balloon_loader
