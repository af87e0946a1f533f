#include "src/platform/gpu.hpp"

#include <d3dcompiler.h>
#include <dxgi1_6.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "core/popup/surface.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "src/platform/process.hpp"

namespace zembrio::gpu {
namespace {

// The built-in blit: one triangle over the viewport, uv (0, 0) at the window's top-left.
// Vertices 0, 1, 2 at (-1, -1), (3, -1), (-1, 3); bit arithmetic, since wine's compiler has
// no conditional operator.
constexpr char kShader[] = R"(struct VertexOut {
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
};
VertexOut vs_main(uint i : SV_VertexID) {
    VertexOut o;
    float2 p = float2(float((i << 1) & 2), float(i & 2)) * 2.0 - 1.0;
    o.pos = float4(p, 0.0, 1.0);
    o.uv = float2((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5);
    return o;
}
Texture2D frame_tex : register(t0);
SamplerState frame_smp : register(s0);
float4 fs_main(VertexOut v) : SV_Target {
    return frame_tex.Sample(frame_smp, v.uv);
}
)";

using CreateFactoryFn = HRESULT(WINAPI*)(REFIID, void**);
using CompileFn = HRESULT(WINAPI*)(const void*, SIZE_T, const char*, const D3D_SHADER_MACRO*, ID3DInclude*,
                                   const char*, const char*, UINT, UINT, ID3DBlob**, ID3DBlob**);

template <class Fn>
Fn load(const wchar_t* dll, const char* name) {
    // The modules stay loaded for the life of the process.
    HMODULE module = LoadLibraryW(dll);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::string hr_text(const char* call, HRESULT hr) {
    char hex[11];
    std::snprintf(hex, sizeof(hex), "0x%08X", static_cast<unsigned>(hr));
    return format("{} failed: {}", call, hex);
}

RendererError init_error(const char* call, HRESULT hr) { return {RendererError::Kind::Init, hr_text(call, hr)}; }

RendererError compile_error(const char* entry, HRESULT hr, ID3DBlob* messages) {
    std::string text = hr_text(format("D3DCompile {}", entry).c_str(), hr);
    if (messages != nullptr && messages->GetBufferSize() > 0)
        text += ": " + std::string(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize() - 1);
    return {RendererError::Kind::Init, text};
}

std::expected<ComPtr<ID3D11Device>, std::string> create_device(IDXGIAdapter1* adapter,
                                                               ComPtr<ID3D11DeviceContext>& context) {
    static const auto create = load<PFN_D3D11_CREATE_DEVICE>(L"d3d11.dll", "D3D11CreateDevice");
    if (create == nullptr) return std::unexpected(std::string("d3d11.dll or D3D11CreateDevice is missing"));
    ComPtr<ID3D11Device> device;
    const HRESULT hr = create(adapter, adapter ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE, nullptr,
                              D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION, &device, nullptr,
                              &context);
    if (FAILED(hr)) return std::unexpected(hr_text("D3D11CreateDevice", hr));
    return device;
}

std::expected<GpuInit, std::string> find_device() {
    static const auto create_factory = load<CreateFactoryFn>(L"dxgi.dll", "CreateDXGIFactory1");
    if (create_factory == nullptr) return std::unexpected(std::string("dxgi.dll or CreateDXGIFactory1 is missing"));
    GpuInit init;
    HRESULT hr = create_factory(IID_PPV_ARGS(&init.factory));
    if (FAILED(hr)) return std::unexpected(hr_text("CreateDXGIFactory1", hr));
    ComPtr<IDXGIFactory6> factory6;
    if (SUCCEEDED(init.factory.As(&factory6))) {
        factory6->EnumAdapterByGpuPreference(0, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_PPV_ARGS(&init.adapter));
    }
    if (!init.adapter) init.factory->EnumAdapters1(0, &init.adapter);
    if (!init.adapter) return std::unexpected(std::string("no adapter"));
    auto device = create_device(init.adapter.Get(), init.context);
    if (!device) return std::unexpected(device.error());
    init.device = std::move(*device);
    return init;
}

void init_thread(Sender<GpuInit> sender, DWORD waiting_thread) {
    spawn::set_current_thread_name(L"zembrio-gpu-init");
    auto found = find_device();
    if (!found) {
        trace::info(format("gpu.init no device: {}", found.error()));
    } else {
        trace::info("gpu.init device ready");
        sender.send(std::move(*found));
    }
    // The receiver sees the value or the closed channel before it is woken.
    { Sender<GpuInit> gone = std::move(sender); }
    PostThreadMessageW(waiting_thread, WM_NULL, 0, 0);
}

bool device_gone(HRESULT hr) {
    return hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET || hr == DXGI_ERROR_DEVICE_HUNG;
}

}  // namespace

std::string RendererError::to_string() const {
    return format(kind == Kind::Init ? "render init failed: {}" : "surface failed: {}", text);
}

Receiver<GpuInit> spawn_init() {
    auto [sender, receiver] = make_channel<GpuInit>();
    try {
        std::thread(init_thread, std::move(sender), GetCurrentThreadId()).detach();
    } catch (const std::system_error& e) {
        trace::info(format("gpu.init thread not started: {}", e.what()));
    }
    return std::move(receiver);
}

HRESULT create_frame_texture(ID3D11Device* device, std::uint32_t width, std::uint32_t height,
                             ComPtr<ID3D11Texture2D>& texture) {
    D3D11_TEXTURE2D_DESC tex{};
    tex.Width = width;
    tex.Height = height;
    tex.MipLevels = 1;
    tex.ArraySize = 1;
    tex.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    tex.SampleDesc.Count = 1;
    tex.Usage = D3D11_USAGE_DYNAMIC;
    tex.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    tex.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    return device->CreateTexture2D(&tex, nullptr, &texture);
}

HRESULT upload_frame(ID3D11DeviceContext* context, ID3D11Texture2D* texture, const Pixmap& frame) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const HRESULT hr = context->Map(texture, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
    if (FAILED(hr)) return hr;
    const std::size_t row = std::size_t{frame.width} * 4;
    auto* dst = static_cast<std::uint8_t*>(mapped.pData);
    const std::uint8_t* src = frame.data.data();
    if (mapped.RowPitch == row) {
        std::memcpy(dst, src, row * frame.height);
    } else {
        for (std::uint32_t y = 0; y < frame.height; ++y) std::memcpy(dst + y * std::size_t{mapped.RowPitch}, src + y * row, row);
    }
    context->Unmap(texture, 0);
    return S_OK;
}

BlitRenderer::BlitRenderer(BlitRenderer&& o) noexcept { *this = std::move(o); }

BlitRenderer& BlitRenderer::operator=(BlitRenderer&& o) noexcept {
    if (this == &o) return *this;
    release();
    hwnd_ = std::exchange(o.hwnd_, nullptr);
    gpu_ = std::move(o.gpu_);
    swap_chain_ = std::move(o.swap_chain_);
    target_ = std::move(o.target_);
    frame_ = std::move(o.frame_);
    frame_view_ = std::move(o.frame_view_);
    sampler_ = std::move(o.sampler_);
    raster_ = std::move(o.raster_);
    vs_ = std::move(o.vs_);
    ps_ = std::move(o.ps_);
    staging_ = std::move(o.staging_);
    occluded_ = o.occluded_;
    return *this;
}

BlitRenderer::~BlitRenderer() { release(); }

void BlitRenderer::release() {
    // Everything goes before the window does: under wine a process that ends with live
    // Direct3D objects can crash on its way out.
    if (gpu_.context) {
        gpu_.context->ClearState();
        gpu_.context->Flush();
    }
    target_.Reset();
    frame_view_.Reset();
    frame_.Reset();
    sampler_.Reset();
    raster_.Reset();
    vs_.Reset();
    ps_.Reset();
    swap_chain_.Reset();
    gpu_.context.Reset();
    gpu_.device.Reset();
    gpu_.adapter.Reset();
    gpu_.factory.Reset();
}

std::expected<BlitRenderer, RendererError> BlitRenderer::create(GpuInit init, HWND hwnd, std::uint32_t width,
                                                                std::uint32_t height) {
    BlitRenderer r;
    r.hwnd_ = hwnd;
    r.gpu_ = std::move(init);
    r.staging_ = Pixmap(std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1));
    if (auto built = r.build_device_objects(); !built) return std::unexpected(built.error());
    if (auto built = r.build_size_objects(); !built) return std::unexpected(built.error());
    return r;
}

std::expected<void, RendererError> BlitRenderer::build_device_objects() {
    // Linear formats only: the window must show the frame's bytes unchanged.
    constexpr std::array offered{popup::SurfaceFormat::Bgra8Unorm, popup::SurfaceFormat::Rgba8Unorm};
    constexpr std::array modes{popup::PresentMode::Fifo, popup::PresentMode::Immediate};
    const auto config = popup::configure_surface({offered, modes, {}}, staging_.width, staging_.height);
    if (!config) return std::unexpected(RendererError{RendererError::Kind::Init, "no surface format"});

    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = staging_.width;
    desc.Height = staging_.height;
    desc.Format = config->format == popup::SurfaceFormat::Bgra8Unorm ? DXGI_FORMAT_B8G8R8A8_UNORM
                                                                      : DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
    HRESULT hr = gpu_.factory->CreateSwapChainForHwnd(gpu_.device.Get(), hwnd_, &desc, nullptr, nullptr, &swap_chain_);
    if (FAILED(hr)) {
        // Systems before the flip model: the blit model with one buffer.
        desc.BufferCount = 1;
        desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        hr = gpu_.factory->CreateSwapChainForHwnd(gpu_.device.Get(), hwnd_, &desc, nullptr, nullptr, &swap_chain_);
    }
    if (FAILED(hr)) return std::unexpected(init_error("CreateSwapChainForHwnd", hr));
    gpu_.factory->MakeWindowAssociation(hwnd_, DXGI_MWA_NO_ALT_ENTER);

    static const auto compile = load<CompileFn>(L"d3dcompiler_47.dll", "D3DCompile");
    if (compile == nullptr) return std::unexpected(RendererError{RendererError::Kind::Init, "d3dcompiler_47.dll is missing"});
    ComPtr<ID3DBlob> vs_code, ps_code, errors;
    hr = compile(kShader, sizeof(kShader) - 1, "zembrio-blit-shader", nullptr, nullptr, "vs_main", "vs_4_0", 0, 0,
                 &vs_code, &errors);
    if (FAILED(hr)) return std::unexpected(compile_error("vs_main", hr, errors.Get()));
    hr = compile(kShader, sizeof(kShader) - 1, "zembrio-blit-shader", nullptr, nullptr, "fs_main", "ps_4_0", 0, 0,
                 &ps_code, &errors);
    if (FAILED(hr)) return std::unexpected(compile_error("fs_main", hr, errors.Get()));
    hr = gpu_.device->CreateVertexShader(vs_code->GetBufferPointer(), vs_code->GetBufferSize(), nullptr, &vs_);
    if (FAILED(hr)) return std::unexpected(init_error("CreateVertexShader", hr));
    hr = gpu_.device->CreatePixelShader(ps_code->GetBufferPointer(), ps_code->GetBufferSize(), nullptr, &ps_);
    if (FAILED(hr)) return std::unexpected(init_error("CreatePixelShader", hr));

    D3D11_SAMPLER_DESC sampler{};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.MaxAnisotropy = 1;
    sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
    sampler.MinLOD = 0;
    sampler.MaxLOD = 32;
    hr = gpu_.device->CreateSamplerState(&sampler, &sampler_);
    if (FAILED(hr)) return std::unexpected(init_error("CreateSamplerState", hr));

    // No culling: the default state culls counter-clockwise triangles, and this one is.
    D3D11_RASTERIZER_DESC raster{};
    raster.FillMode = D3D11_FILL_SOLID;
    raster.CullMode = D3D11_CULL_NONE;
    raster.DepthClipEnable = TRUE;
    hr = gpu_.device->CreateRasterizerState(&raster, &raster_);
    if (FAILED(hr)) return std::unexpected(init_error("CreateRasterizerState", hr));
    return {};
}

std::expected<void, RendererError> BlitRenderer::build_size_objects() {
    ComPtr<ID3D11Texture2D> back;
    HRESULT hr = swap_chain_->GetBuffer(0, IID_PPV_ARGS(&back));
    if (FAILED(hr)) return std::unexpected(init_error("IDXGISwapChain1::GetBuffer", hr));
    hr = gpu_.device->CreateRenderTargetView(back.Get(), nullptr, &target_);
    if (FAILED(hr)) return std::unexpected(init_error("CreateRenderTargetView", hr));

    // A window above the device's texture limit fails here and becomes an error, not a crash.
    hr = create_frame_texture(gpu_.device.Get(), staging_.width, staging_.height, frame_);
    if (FAILED(hr)) return std::unexpected(init_error("CreateTexture2D zembrio-frame", hr));
    hr = gpu_.device->CreateShaderResourceView(frame_.Get(), nullptr, &frame_view_);
    if (FAILED(hr)) return std::unexpected(init_error("CreateShaderResourceView", hr));
    return {};
}

std::expected<void, RendererError> BlitRenderer::resize(std::uint32_t width, std::uint32_t height) {
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    if (width == staging_.width && height == staging_.height) return {};
    staging_ = Pixmap(width, height);
    target_.Reset();
    frame_view_.Reset();
    frame_.Reset();
    gpu_.context->ClearState();
    const HRESULT hr = swap_chain_->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0);
    if (device_gone(hr)) return recover();
    if (FAILED(hr)) return std::unexpected(RendererError{RendererError::Kind::Surface, hr_text("ResizeBuffers", hr)});
    return build_size_objects();
}

std::expected<void, RendererError> BlitRenderer::recover() {
    // Resizing never brings a removed device back: a new device, swap chain and objects.
    trace::info("gpu.device lost, recreating");
    ComPtr<IDXGIFactory2> factory = gpu_.factory;
    ComPtr<IDXGIAdapter1> adapter = gpu_.adapter;
    const HWND hwnd = hwnd_;
    Pixmap staging = std::move(staging_);
    release();
    hwnd_ = hwnd;
    staging_ = std::move(staging);
    gpu_.factory = std::move(factory);
    gpu_.adapter = std::move(adapter);
    auto device = create_device(gpu_.adapter.Get(), gpu_.context);
    if (!device) return std::unexpected(RendererError{RendererError::Kind::Surface, device.error()});
    gpu_.device = std::move(*device);
    if (auto built = build_device_objects(); !built) return built;
    return build_size_objects();
}

std::expected<bool, RendererError> BlitRenderer::acquire() {
    if (!gpu_.device || !target_) {
        if (auto recovered = recover(); !recovered) return std::unexpected(recovered.error());
        return false;
    }
    const HRESULT reason = gpu_.device->GetDeviceRemovedReason();
    if (FAILED(reason)) {
        if (auto recovered = recover(); !recovered) return std::unexpected(recovered.error());
        return false;  // the next frame draws on the new device
    }
    if (occluded_) {
        // Ask without presenting whether the window shows again.
        const HRESULT test = swap_chain_->Present(0, DXGI_PRESENT_TEST);
        if (test == DXGI_STATUS_OCCLUDED) return false;
        occluded_ = false;
    }
    return true;
}

std::expected<void, RendererError> BlitRenderer::draw() {
    ID3D11DeviceContext* ctx = gpu_.context.Get();
    if (const HRESULT mapped = upload_frame(ctx, frame_.Get(), staging_); FAILED(mapped)) {
        if (device_gone(mapped)) {
            target_.Reset();
            return {};
        }
        return std::unexpected(RendererError{RendererError::Kind::Surface, hr_text("Map zembrio-frame", mapped)});
    }
    const std::array<float, 4> black{0.0f, 0.0f, 0.0f, 1.0f};
    ID3D11RenderTargetView* targets[] = {target_.Get()};
    ctx->OMSetRenderTargets(1, targets, nullptr);
    ctx->ClearRenderTargetView(target_.Get(), black.data());
    D3D11_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(staging_.width), static_cast<float>(staging_.height),
                            0.0f, 1.0f};
    ctx->RSSetViewports(1, &viewport);
    ctx->RSSetState(raster_.Get());
    ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    ctx->IASetInputLayout(nullptr);
    ctx->VSSetShader(vs_.Get(), nullptr, 0);
    ctx->PSSetShader(ps_.Get(), nullptr, 0);
    ID3D11ShaderResourceView* views[] = {frame_view_.Get()};
    ctx->PSSetShaderResources(0, 1, views);
    ID3D11SamplerState* samplers[] = {sampler_.Get()};
    ctx->PSSetSamplers(0, 1, samplers);
    ctx->Draw(3, 0);
    const HRESULT hr = swap_chain_->Present(1, 0);
    if (hr == DXGI_STATUS_OCCLUDED) {
        occluded_ = true;
        return {};
    }
    if (device_gone(hr)) {
        // Picked up by the next acquire, which recreates the device.
        target_.Reset();
        return {};
    }
    if (FAILED(hr)) return std::unexpected(RendererError{RendererError::Kind::Surface, hr_text("Present", hr)});
    return {};
}

}  // namespace zembrio::gpu
