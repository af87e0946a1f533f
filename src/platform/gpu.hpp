// The shared presenter of the program's windows: a window's RGBA frame, composed in software,
// is uploaded into a texture and drawn over the whole window with one triangle, through
// Direct3D 11 loaded at run time (a missing or disabled GPU is a mode of the program).
//
// Threads: gpu::spawn_init starts a detached initialisation thread that sends at most one
// GpuInit; the BlitRenderer and everything it holds belong to the window's main thread.
#pragma once

#include "src/platform/win32.hpp"

#include <d3d11.h>
#include <dxgi1_2.h>
#include <wrl/client.h>

#include <cstdint>
#include <expected>
#include <string>

#include "core/blit.hpp"
#include "src/channel.hpp"

namespace zembrio::gpu {

using Microsoft::WRL::ComPtr;

// What the initialisation thread found: the factory, the adapter (the high-performance one
// where the system can say), the device and its immediate context.
struct GpuInit {
    ComPtr<IDXGIFactory2> factory;
    ComPtr<IDXGIAdapter1> adapter;
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
};

// The receiver closes without a value when no device can be had. Once the thread has sent or
// given up it posts WM_NULL to the calling thread, so that the window's loop wakes and builds
// its presenter at once instead of on its next tick.
Receiver<GpuInit> spawn_init();

// The frame texture of a presenter: RGBA, one mip level, written by the CPU once a frame.
HRESULT create_frame_texture(ID3D11Device* device, std::uint32_t width, std::uint32_t height,
                             ComPtr<ID3D11Texture2D>& texture);

// Writes the whole frame into a texture from create_frame_texture of its size: Map with
// discard, then a copy row by row at the pitch the driver gives (one copy when it is packed).
// Under wine this costs about a seventh of UpdateSubresource of the same frame.
HRESULT upload_frame(ID3D11DeviceContext* context, ID3D11Texture2D* texture, const Pixmap& frame);

struct RendererError {
    enum class Kind { Init, Surface } kind = Kind::Init;
    std::string text;
    // "render init failed: {}" or "surface failed: {}".
    std::string to_string() const;
};

class BlitRenderer {
  public:
    // The swap chain for the window, the frame texture, sampler, shaders and the zeroed
    // staging pixels; every failing call is an Init error naming it and its HRESULT.
    static std::expected<BlitRenderer, RendererError> create(GpuInit init, HWND hwnd, std::uint32_t width,
                                                             std::uint32_t height);

    BlitRenderer(BlitRenderer&&) noexcept;
    BlitRenderer& operator=(BlitRenderer&&) noexcept;
    ~BlitRenderer();

    // A new size (each side at least 1): new buffers, texture and zeroed staging pixels.
    // The same size changes nothing.
    std::expected<void, RendererError> resize(std::uint32_t width, std::uint32_t height);

    // Whether to compose and draw this frame. A frame is skipped while the window is
    // occluded and after the device was lost (a new device is made; the next frame draws).
    std::expected<bool, RendererError> acquire();

    // The caller fills these completely between acquire and draw.
    Pixmap& staging() { return staging_; }

    // Uploads the staging pixels, draws them over the window and presents.
    std::expected<void, RendererError> draw();

    std::uint32_t width() const { return staging_.width; }
    std::uint32_t height() const { return staging_.height; }

  private:
    BlitRenderer() = default;
    std::expected<void, RendererError> build_device_objects();
    std::expected<void, RendererError> build_size_objects();
    std::expected<void, RendererError> recover();
    void release();

    HWND hwnd_ = nullptr;
    GpuInit gpu_;
    ComPtr<IDXGISwapChain1> swap_chain_;
    ComPtr<ID3D11RenderTargetView> target_;
    ComPtr<ID3D11Texture2D> frame_;
    ComPtr<ID3D11ShaderResourceView> frame_view_;
    ComPtr<ID3D11SamplerState> sampler_;
    ComPtr<ID3D11RasterizerState> raster_;
    ComPtr<ID3D11VertexShader> vs_;
    ComPtr<ID3D11PixelShader> ps_;
    Pixmap staging_;
    bool occluded_ = false;
};

}  // namespace zembrio::gpu
