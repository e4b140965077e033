// The texture formats the hardware renderer uses for each kind of picture, chosen once when the
// device is made from what it offers, with a log line naming each choice.
#pragma once

#include "platform/gl_device.h"

namespace zq {

enum TextureFormatEntry {
    FMT_COLOR16,
    FMT_COLOR32,
    FMT_ALPHA16,
    FMT_ALPHA32,
    FMT_ALPHATEST16,
    FMT_ALPHATEST32,
    FMT_DXT1,
    FMT_DXT2,
    FMT_DXT3,
    FMT_DXT4,
    FMT_DXT5,
    FMT_TARGET16,
    FMT_TARGET32,
    FMT_TARGETALPHA32,
    FMT_TARGET_SCREEN,
    FMT_ALPHATEST_SCREEN,
    FMT_DEPTH,
    kTextureFormatEntries
};

struct TextureFormatTable {
    DeviceFormat entry[kTextureFormatEntries];
};

// What the device offers; the table asks only through this.
using FormatOffered = bool (*)(void *device, DeviceFormat format, FormatUse use);

// Fills the table for a back buffer of the given layout (R5G6B5 for 16 bits, X8R8G8B8 otherwise)
// and a screen of screenBits, logging each choice. 0, or -1 with the failure logged when an entry
// that cannot go without has no format.
int FillTextureFormatTable(TextureFormatTable *table, int screenBits, FormatOffered offered, void *device);

// The library's name of a format in the log ("D_D3DFMT_R5G6B5"), and of the back buffer's
// ("D3DFMT_R5G6B5").
const char *TextureFormatName(DeviceFormat format);
const char *BackBufferFormatName(DeviceFormat format);

}  // namespace zq
