// The balloon loader, thread `zembrio-balloon-load`: answers each name typed on the
// parade's input line with a balloon sprite (a picture of the balloons folder, or a drawn
// balloon) or with the notice to show instead. It only reads: no cache, picture or
// document is ever written here.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "core/grid.hpp"
#include "src/channel.hpp"

namespace zembrio {

struct BalloonRequest {
    std::string text;                    // trimmed by the parade window; also its in-flight key
    std::filesystem::path balloons_dir;  // empty when the parade window could not resolve it
    std::uint64_t rx = 0;
    std::uint64_t ry = 0;
};

struct BalloonReply {
    std::string name;                           // the request's text, unchanged
    std::variant<Sprite, std::string> result;   // the balloon, or the input line's notice
    std::uint64_t rx = 0;
    std::uint64_t ry = 0;
};

// The drawn-asset library's balloon folder below the configuration folder, computed (not
// created) anew for every request; the error is the folder failure's text.
using DrawnBalloonsDir = std::function<std::expected<std::filesystem::path, std::string>()>;

namespace balloon_loader {

inline constexpr const char* THREAD_NAME = "zembrio-balloon-load";

// One request's answer.
BalloonReply resolve(const BalloonRequest& request, const DrawnBalloonsDir& drawn_balloons);

// Answers requests in arrival order until the requests disconnect or a reply cannot be
// delivered.
void run(Receiver<BalloonRequest> requests, Sender<BalloonReply> replies, DrawnBalloonsDir drawn_balloons);

// The thread's body: names the thread, then runs.
void thread_main(Receiver<BalloonRequest> requests, Sender<BalloonReply> replies, DrawnBalloonsDir drawn_balloons);

// The parade window's ends of a started loader.
struct Link {
    Sender<BalloonRequest> requests;
    Receiver<BalloonReply> replies;
};
// Starts the detached thread; none (after the warning "popup: could not start the
// balloon loader thread") when it cannot be started.
std::optional<Link> start(DrawnBalloonsDir drawn_balloons);

}  // namespace balloon_loader
}  // namespace zembrio
