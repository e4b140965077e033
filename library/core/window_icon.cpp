// The window's icon: a picture file the program names, read through the file layer (so it may sit
// in an archive) when the main window opens, or at once when it is open already.
#include <cstring>
#include <vector>

#include "core/file_stream.h"
#include "core/log.h"
#include "core/window.h"
#include "platform/host.h"
#include "zqlib.h"

namespace zq {
namespace {

struct IconState {
    char path[kFilePathSize] = "";
};

IconState &State() {
    static IconState state;
    return state;
}

// The picture as 0xAARRGGBB pixels, rows top-down; false with nothing made when it cannot be read.
bool ReadIcon(const char *path, std::vector<uint32_t> *argb, int *width, int *height) {
    StandardImage image = {};
    if (LoadImage(path, nullptr, 0, 0, 0, &image) != 0) return false;
    *width = image.width;
    *height = image.height;
    argb->resize(static_cast<size_t>(image.width) * image.height);
    bool ok = true;
    for (int y = 0; y < image.height && ok; ++y) {
        for (int x = 0; x < image.width && ok; ++x) {
            int r = 0, g = 0, b = 0, a = 255;
            ok = GetImagePixel(&image, x, y, &r, &g, &b, &a) == 0;
            (*argb)[static_cast<size_t>(y) * image.width + x] =
                static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
                static_cast<uint32_t>(b);
        }
    }
    ReleaseImage(&image);
    return ok;
}

}  // namespace

bool ApplyWindowIcon() {
    const IconState &s = State();
    if (s.path[0] == '\0') return true;
    std::vector<uint32_t> argb;
    int width = 0, height = 0;
    if (!ReadIcon(s.path, &argb, &width, &height)) {
        LogText("ウインドウのアイコンの読み込みに失敗しました\n");
        return false;
    }
    ActiveHost().SetIcon(argb.data(), width, height);
    return true;
}

}  // namespace zq

extern "C" int SetWindowIconFile(const char *path) {
    zq::IconState &s = zq::State();
    if (path == nullptr || std::strlen(path) >= sizeof s.path) return -1;
    std::strcpy(s.path, path);
    if (!zq::MainWindowExists()) return 0;
    return zq::ApplyWindowIcon() ? 0 : -1;
}
