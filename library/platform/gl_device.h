// What the hardware renderer asks of an OpenGL device: the driver's facts, which texture formats
// it offers, the swap interval, and a back buffer of the screen's size that is presented in the
// window (1:1 or stretched, nearest filtering).
//
// A host that can make an OpenGL context on its window hands out one GlDevice at a time
// (Host::OpenGlDevice); the renderer code above never calls OpenGL itself.
#pragma once

#include <cstdint>

namespace zq {

struct PresentRequest;

constexpr int kGlStringSize = 256;

// The driver as the context reports it.
struct GlDriverInfo {
    char renderer[kGlStringSize];  // GL_RENDERER
    char version[kGlStringSize];   // GL_VERSION
    bool embedded;                 // an OpenGL ES context
    int maxTextureSize;
    bool softwareRasterizer;       // the renderer string names llvmpipe, softpipe or swrast
};

// The texture formats the library knows, by their channel layouts (high bits first).
enum class DeviceFormat {
    None,
    R5G6B5,
    X1R5G5B5,
    X8R8G8B8,
    A4R4G4B4,
    A8R8G8B8,
    A1R5G5B5,
    DXT1,
    DXT2,
    DXT3,
    DXT4,
    DXT5,
    D16,
    D24X8,
    D32,
};

// How a format is to be used: sampled only, drawn into as well, or as a depth buffer.
enum class FormatUse { Texture, RenderTarget, Depth };

class GlDevice {
public:
    virtual ~GlDevice() = default;

    virtual const GlDriverInfo &Info() const = 0;
    // Whether the context can make a texture (or a render target, or a depth buffer) of the format.
    virtual bool OffersFormat(DeviceFormat format, FormatUse use) = 0;
    // 1 waits for the vertical blank at each swap, 0 swaps at once.
    virtual void SetSwapInterval(int interval) = 0;

    // The back buffer: a framebuffer of the screen's size in a 16-bit (R5G6B5) or 32-bit layout.
    virtual bool CreateBackBuffer(int width, int height, int bitsPerPixel) = 0;
    // Replaces the back buffer's pixels with a picture of the same size and layout.
    virtual bool UploadBackBuffer(const PresentRequest &picture) = 0;
    // Draws the back buffer's rectangle (srcX, srcY, srcWidth, srcHeight) over the whole window and
    // swaps.
    virtual bool PresentBackBuffer(int srcX, int srcY, int srcWidth, int srcHeight) = 0;
    // Reads the back buffer's pixels as 0xRRGGBB values, top-down, width x height.
    virtual bool ReadBackBuffer(uint32_t *out) = 0;

    // Why the last failing call failed.
    virtual const char *LastError() const = 0;
};

// Whether a GL_RENDERER string names a driver that rasterises on the processor.
bool IsSoftwareRasterizerName(const char *renderer);

}  // namespace zq
