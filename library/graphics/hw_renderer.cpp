// The hardware renderer on OpenGL: the device is made on the main window through the host, its
// back buffer is a framebuffer of the screen's size, and its texture formats are chosen once. All
// OpenGL calls happen behind the host's GlDevice.
#include "graphics/hw_renderer.h"

#include "core/log.h"
#include "graphics/hw_draw.h"
#include "graphics/memimg.h"
#include "graphics/pixel_format.h"
#include "graphics/screen.h"
#include "platform/host.h"
#include "zqlib.h"

namespace zq {
namespace {

// Which copy of the screen's pixels was written last.
enum class NewerScreen { Same, Image, BackBuffer };

struct HwRendererState {
    GlDevice *device = nullptr;
    TextureFormatTable formats = {};
    NewerScreen newer = NewerScreen::Image;
    int generation = 0;   // counts the devices made
    long screenReads = 0;  // back buffers read back for software drawing
};

HwRendererState &State() {
    static HwRendererState state;
    return state;
}

bool DeviceOffers(void *device, DeviceFormat format, FormatUse use) {
    return static_cast<GlDevice *>(device)->OffersFormat(format, use);
}

// Whether the driver may be used: it must exist, and unless forced it must not rasterise on the
// processor.
bool DriverAcceptable(bool forced) {
    if (forced) return true;
    GlDriverInfo info;
    if (!ActiveHost().ProbeGlDriver(&info)) {
        LogLine("OpenGL を使用できません: %s", ActiveHost().LastError());
        return false;
    }
    if (info.softwareRasterizer) {
        LogLine("OpenGL ドライバ %s はソフトウエアラスタライザです、ソフトウエアレンダラーの方が速く描画します",
                info.renderer);
        return false;
    }
    return true;
}

}  // namespace

bool CreateRenderDevice(int width, int height, int bits, bool vsyncWait, bool forced) {
    HwRendererState &s = State();
    ReleaseRenderDevice();
    if (!DriverAcceptable(forced)) return false;
    Host &host = ActiveHost();
    LogText("OpenGL デバイスを取得します.... ");
    s.device = host.OpenGlDevice();
    if (!s.device) {
        LogLine("失敗しました: %s", host.LastError());
        return false;
    }
    LogText("成功\n");
    const GlDriverInfo &info = s.device->Info();
    LogLine("GL_RENDERER:%s  GL_VERSION:%s", info.renderer, info.version);
    LogLine("合成描画は%s", info.fetchesTarget ? "シェーダーでフレームバッファフェッチにより描画先を読んで計算します"
                            : info.readsTarget ? "シェーダーで描画先を読んで計算します"
                                               : "ブレンドステートで行います");
    const DeviceFormat backFormat = bits == 16 ? DeviceFormat::R5G6B5 : DeviceFormat::X8R8G8B8;
    if (!s.device->CreateBackBuffer(width, height, bits)) {
        LogLine("バックバッファの作成に失敗しました: %s", s.device->LastError());
        ReleaseRenderDevice();
        return false;
    }
    LogLine("画面のフォーマットは %s です", BackBufferFormatName(backFormat));
    if (FillTextureFormatTable(&s.formats, bits, DeviceOffers, s.device) != 0) {
        ReleaseRenderDevice();
        return false;
    }
    s.device->SetSwapInterval(vsyncWait ? 1 : 0);
    // The back buffer starts empty: the screen image holds the picture.
    s.newer = NewerScreen::Image;
    ++s.generation;
    LogText("OpenGL レンダラーを使用します\n");
    return true;
}

void ReleaseRenderDevice() {
    HwRendererState &s = State();
    if (!s.device) return;
    // What was drawn on the device stays in the screen image and the pictures' images; the
    // textures go with the device and are made again from the pictures' pixels when next drawn. A
    // lost device has nothing left to read.
    if (!s.device->IsLost()) {
        ScreenForSoftware();
        ReadBackAllPictures();
    }
    ForgetAllPictureTextures();
    ActiveHost().CloseGlDevice();
    s.device = nullptr;
    s.formats = {};
}

bool HasRenderDevice() { return State().device != nullptr; }

void SetPresentInterval(bool vsyncWait) {
    if (State().device) State().device->SetSwapInterval(vsyncWait ? 1 : 0);
}

GlDevice *RenderDevice() { return State().device; }
int RenderDeviceGeneration() { return State().generation; }
long ScreenReadBacks() { return State().screenReads; }

// The screen image as a picture for the device.
static PresentRequest ScreenPicture() {
    const MEMIMG *screen = ScreenImage();
    return {screen->pixels, screen->width, screen->height, screen->base->pitch, MemImgBytesPerPixel(*screen->base) * 8,
            0, 0, screen->width, screen->height, 0, 0, 0, 0};
}

void ScreenForSoftware() {
    HwRendererState &s = State();
    if (!s.device || ScreenImage() == nullptr) return;
    if (s.newer == NewerScreen::BackBuffer) {
        FlushBatch();
        ++s.screenReads;
        const PresentRequest picture = ScreenPicture();
        if (!s.device->ReadBackBuffer(const_cast<void *>(picture.pixels), picture.pitch)) {
            LogLine("バックバッファの読み出しに失敗しました: %s", s.device->LastError());
        }
    }
    s.newer = NewerScreen::Image;
}

void ScreenForDevice() {
    HwRendererState &s = State();
    if (!s.device || ScreenImage() == nullptr || s.newer != NewerScreen::Image) return;
    if (!s.device->UploadBackBuffer(ScreenPicture())) {
        LogLine("画面の転送に失敗しました: %s", s.device->LastError());
    }
    s.newer = NewerScreen::Same;
}

void MarkScreenDrawnOnDevice() { State().newer = NewerScreen::BackBuffer; }

bool ClearScreenOnDevice(int red, int green, int blue) {
    HwRendererState &s = State();
    if (!s.device) return false;
    // Whatever waits in the batch or in the screen image is covered by the fill.
    DropBatch();
    // A 16-bit screen clears to the colour as it packs there, as the software fill does.
    const MEMIMG *screen = ScreenImage();
    if (screen != nullptr && screen->base->colorType == MEMIMG_RGB16) {
        const uint32_t packed = PackColor(screen->base->format, red, green, blue, 0);
        red = Widen5(packed >> 11 & 0x1F);
        green = Widen6(packed >> 5 & 0x3F);
        blue = Widen5(packed & 0x1F);
    }
    if (!s.device->ClearBackBuffer(red, green, blue)) return false;
    s.newer = NewerScreen::BackBuffer;
    return true;
}

// The driver lost the context: the device is made again, the pictures go up again from their
// images, and the restore hook runs. The screen image keeps what software last saw of the screen.
static int RebuildLostDevice() {
    LogText("OpenGL のコンテキストが失われました、デバイスを作り直します\n");
    State().newer = NewerScreen::Image;
    RestoreGraphicsDevice();
    return HasRenderDevice() ? 0 : -1;
}

int PresentScreen(const PresentRequest &placement) {
    GlDevice *device = State().device;
    if (!device) return -1;
    if (device->IsLost()) return RebuildLostDevice();
    ScreenForDevice();
    FlushBatch();
    const bool presented = device->PresentBackBuffer(placement);
    if (device->IsLost()) return RebuildLostDevice();
    if (!presented) return LogLine("画面の表示に失敗しました: %s", device->LastError());
    return 0;
}

void SimulateDeviceLoss() {
    if (State().device) State().device->SimulateLoss();
}

const TextureFormatTable *CurrentTextureFormats() { return State().device ? &State().formats : nullptr; }

}  // namespace zq
