// minimal_d3d11_win32 [MODE]: the floor of the parade's start-up. A borderless top-most window
// over the primary display and the least Direct3D 11 needs to show one frame in it: factory,
// adapter, device, swap chain, a clear and a present. When the frame is presented it appends
// "popup.first-frame" to the file named by ZEMBRIO_TRACE_FILE (as the parade's trace does),
// then releases everything and ends. MODE is the order of the window and the device:
//   window-first  the window is created and shown, then a second thread makes the device
//                 (the default)
//   device-before-window  a second thread makes the device and ends before the window is
//                 created (the parade's order)
//   device-first  a second thread makes the device while the window is created
//   factory-first a second thread makes the factory while the window is created, and the
//                 device once the window is shown
//   load-first    a second thread loads the Direct3D libraries while the window is created,
//                 and makes the factory and the device once the window is shown
// Under wine the last three stall for more than 30 s in most runs. Two more modes keep the
// default order and show what a frame that is uploaded costs on top of a clear:
//   upload        the frame is the parade's dynamic texture of the window's size, written by
//                 its upload (Map with discard) and copied to the back buffer, then presented
//   warm-upload   two cleared frames are presented first (the parade's warm-up), then the
//                 uploaded frame
// Under wine the first swap is made on the device's own thread after Present returns, and
// the next Present waits for it; so "popup.first-frame" after the third Present comes when
// the frame is all but on the screen, after the first when it is still to be drawn.
#include "src/platform/win32.hpp"

#include <d3d11.h>
#include <dxgi1_6.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/blit.hpp"
#include "src/platform/gpu.hpp"

using Microsoft::WRL::ComPtr;

namespace {

struct Device {
    ComPtr<IDXGIFactory2> factory;
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    HRESULT hr = E_FAIL;
    std::atomic<bool> done{false};
};

void make_device(Device& d, DWORD main_thread, HANDLE window_shown, bool load_only) {
    using CreateFactoryFn = HRESULT(WINAPI*)(REFIID, void**);
    auto create_factory = reinterpret_cast<CreateFactoryFn>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"dxgi.dll"), "CreateDXGIFactory1")));
    auto create_device = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"d3d11.dll"), "D3D11CreateDevice")));
    if (load_only) {
        LoadLibraryW(L"d3dcompiler_47.dll");
        WaitForSingleObject(window_shown, INFINITE);
    }
    if (create_factory == nullptr || create_device == nullptr || FAILED(d.hr = create_factory(IID_PPV_ARGS(&d.factory)))) {
        d.done = true;
        PostThreadMessageW(main_thread, WM_NULL, 0, 0);
        return;
    }
    if (window_shown != nullptr && !load_only) WaitForSingleObject(window_shown, INFINITE);
    ComPtr<IDXGIFactory6> f6;
    ComPtr<IDXGIAdapter1> adapter;
    if (SUCCEEDED(d.factory.As(&f6)))
        f6->EnumAdapterByGpuPreference(0, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_PPV_ARGS(&adapter));
    d.hr = create_device(adapter.Get(), adapter ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE, nullptr,
                         D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION, &d.device, nullptr,
                         &d.context);
    d.done = true;
    PostThreadMessageW(main_thread, WM_NULL, 0, 0);
}

HWND make_window() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = L"ZEmbrioMinimalD3D11";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"minimal", WS_POPUP, 0, 0,
                                GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                wc.hInstance, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

void trace_first_frame() {
    const char* path = std::getenv("ZEMBRIO_TRACE_FILE");
    if (path == nullptr) return;
    if (FILE* f = std::fopen(path, "ab")) {
        std::fputs("ZEMBRIO_TRACE 0 popup.first-frame\n", f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool device_first = argc > 1 && std::strcmp(argv[1], "device-first") == 0;
    const bool factory_first = argc > 1 && std::strcmp(argv[1], "factory-first") == 0;
    const bool load_first = argc > 1 && std::strcmp(argv[1], "load-first") == 0;
    HANDLE window_shown = factory_first || load_first ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
    const DWORD main_thread = GetCurrentThreadId();
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue the device thread posts to
    Device d;
    std::thread worker;
    if (device_first || factory_first || load_first)
        worker = std::thread(make_device, std::ref(d), main_thread, window_shown, load_first);
    const bool before_window = argc > 1 && std::strcmp(argv[1], "device-before-window") == 0;
    const bool warm = argc > 1 && std::strcmp(argv[1], "warm-upload") == 0;
    const bool upload = warm || (argc > 1 && std::strcmp(argv[1], "upload") == 0);
    if (before_window) {
        worker = std::thread(make_device, std::ref(d), main_thread, nullptr, false);
        worker.join();
    }
    HWND hwnd = make_window();
    if (window_shown != nullptr) SetEvent(window_shown);
    if (!device_first && !factory_first && !load_first && !before_window) worker = std::thread(make_device, std::ref(d), main_thread, nullptr, false);
    // Pump the window's messages until the device thread is done.
    while (worker.joinable()) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (d.done) {
            worker.join();
            break;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    if (FAILED(d.hr)) return 1;

    DXGI_SWAP_CHAIN_DESC1 desc{};
    RECT rc;
    GetClientRect(hwnd, &rc);
    desc.Width = static_cast<UINT>(rc.right);
    desc.Height = static_cast<UINT>(rc.bottom);
    // A copy needs the texture's format, which is the frame's byte order.
    desc.Format = upload ? DXGI_FORMAT_R8G8B8A8_UNORM : DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    ComPtr<IDXGISwapChain1> swap;
    if (FAILED(d.factory->CreateSwapChainForHwnd(d.device.Get(), hwnd, &desc, nullptr, nullptr, &swap))) return 1;
    ComPtr<ID3D11Texture2D> back;
    ComPtr<ID3D11RenderTargetView> target;
    swap->GetBuffer(0, IID_PPV_ARGS(&back));
    d.device->CreateRenderTargetView(back.Get(), nullptr, &target);
    if (warm) {
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int i = 0; i < 2; ++i) {
            d.context->ClearRenderTargetView(target.Get(), black);
            swap->Present(1, 0);
        }
    }
    if (upload) {
        // The parade's own texture and upload, of a frame in the clear's colour.
        ComPtr<ID3D11Texture2D> frame;
        if (FAILED(zembrio::gpu::create_frame_texture(d.device.Get(), desc.Width, desc.Height, frame))) return 1;
        zembrio::Pixmap pixels(desc.Width, desc.Height);
        for (std::size_t i = 0; i < pixels.data.size(); i += 4) {
            pixels.data[i] = 51;
            pixels.data[i + 1] = 102;
            pixels.data[i + 2] = 204;
            pixels.data[i + 3] = 255;
        }
        if (FAILED(zembrio::gpu::upload_frame(d.context.Get(), frame.Get(), pixels))) return 1;
        d.context->CopyResource(back.Get(), frame.Get());
    } else {
        const float colour[4] = {0.2f, 0.4f, 0.8f, 1.0f};
        d.context->ClearRenderTargetView(target.Get(), colour);
    }
    swap->Present(1, 0);
    trace_first_frame();

    target.Reset();
    back.Reset();
    d.context->ClearState();
    d.context->Flush();
    swap.Reset();
    d.context.Reset();
    d.device.Reset();
    d.factory.Reset();
    DestroyWindow(hwnd);
    return 0;
}
