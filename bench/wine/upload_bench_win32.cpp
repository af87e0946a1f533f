// upload_bench_win32 [frames]: the presenter's upload of a 1920 x 1080 frame against
// UpdateSubresource of the same frame into a default-usage texture, on one device and window.
// Per frame it times the upload call on this thread, then the upload with the GPU's completion
// (an event query waited on). Prints one line per path: median and range in milliseconds.
#include "src/platform/win32.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/blit.hpp"
#include "src/platform/gpu.hpp"

namespace {

using namespace zembrio;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kW = 1920, kH = 1080;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void wait_idle(ID3D11DeviceContext* ctx, ID3D11Query* query) {
    ctx->End(query);
    while (ctx->GetData(query, nullptr, 0, 0) == S_FALSE) {
    }
}

void report(const char* name, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%s median=%.3f min=%.3f max=%.3f ms\n", name, v[v.size() / 2], v.front(), v.back());
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 120;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZEmbrioUploadBench";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"upload bench", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, nullptr,
                                nullptr, wc.hInstance, nullptr);
    auto init = gpu::spawn_init().recv();
    if (!init) {
        std::printf("no device\n");
        return 1;
    }
    ID3D11Device* dev = init->device.Get();
    ID3D11DeviceContext* ctx = init->context.Get();

    gpu::ComPtr<ID3D11Texture2D> dynamic, plain;
    if (FAILED(gpu::create_frame_texture(dev, kW, kH, dynamic))) return 1;
    D3D11_TEXTURE2D_DESC desc{};
    dynamic->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.CPUAccessFlags = 0;
    if (FAILED(dev->CreateTexture2D(&desc, nullptr, &plain))) return 1;
    D3D11_QUERY_DESC qd{D3D11_QUERY_EVENT, 0};
    gpu::ComPtr<ID3D11Query> query;
    if (FAILED(dev->CreateQuery(&qd, &query))) return 1;

    Pixmap frame(kW, kH);
    for (std::size_t i = 0; i < frame.data.size(); ++i) frame.data[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);

    std::vector<double> map_call, map_done, update_call, update_done;
    for (int i = 0; i < frames; ++i) {
        frame.data[static_cast<std::size_t>(i) * 4] ^= 0xFF;  // a frame that differs from the last
        wait_idle(ctx, query.Get());
        auto t = Clock::now();
        if (FAILED(gpu::upload_frame(ctx, dynamic.Get(), frame))) return 1;
        map_call.push_back(ms_since(t));
        wait_idle(ctx, query.Get());
        map_done.push_back(ms_since(t));

        wait_idle(ctx, query.Get());
        t = Clock::now();
        ctx->UpdateSubresource(plain.Get(), 0, nullptr, frame.data.data(), kW * 4, 0);
        update_call.push_back(ms_since(t));
        wait_idle(ctx, query.Get());
        update_done.push_back(ms_since(t));
    }
    report("map-discard call", map_call);
    report("update-subresource call", update_call);
    report("map-discard with completion", map_done);
    report("update-subresource with completion", update_done);
    query.Reset();
    plain.Reset();
    dynamic.Reset();
    ctx->ClearState();
    ctx->Flush();
    init.reset();
    DestroyWindow(hwnd);
    return 0;
}
