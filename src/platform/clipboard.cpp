#include "src/platform/clipboard.hpp"

#include "src/platform/win32.hpp"

#include <cstring>

#include "core/blit.hpp"
#include "core/popup/dib.hpp"
#include "core/util/format.hpp"

namespace zembrio::clipboard {
namespace {

std::optional<std::string> put_on_clipboard(const std::vector<std::uint8_t>& block) {
    if (!OpenClipboard(nullptr)) return "the clipboard is busy or unavailable";
    if (!EmptyClipboard()) {
        CloseClipboard();
        return "the clipboard could not be emptied";
    }
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, block.size());
    if (memory == nullptr) {
        CloseClipboard();
        return "out of memory";
    }
    void* locked = GlobalLock(memory);
    if (locked == nullptr) {
        GlobalFree(memory);
        CloseClipboard();
        return "out of memory";
    }
    std::memcpy(locked, block.data(), block.size());
    GlobalUnlock(memory);
    const bool taken = SetClipboardData(CF_DIB, memory) != nullptr;
    CloseClipboard();
    if (!taken) {
        GlobalFree(memory);
        return "the clipboard refused the bitmap";
    }
    return std::nullopt;  // the clipboard owns the memory now
}

}  // namespace

ShotAnswer copy_shot(const ShotRequest& request) {
    // Built before the clipboard opens, so it is held only for the copy.
    const auto block = popup::clipboard_dib(request.pixels, request.width, request.height);
    std::optional<std::string> reason = put_on_clipboard(block);
    if (!reason) {
        Pixmap frame;
        frame.width = request.width;
        frame.height = request.height;
        frame.data = request.pixels;
        if (auto written = frame.write_png(request.target); !written) reason = written.error().to_string();
    }
    if (!reason) return std::nullopt;
    return format("the clipboard refused the image: {}", *reason);
}

void shot_worker(Receiver<ShotRequest> requests, Sender<ShotAnswer> answers) {
    while (auto request = requests.recv()) {
        if (!answers.send(copy_shot(*request))) return;
    }
}

}  // namespace zembrio::clipboard
