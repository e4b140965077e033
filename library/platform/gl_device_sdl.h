// The OpenGL device of the SDL host: a context made by SDL on a window, GL functions through
// libepoxy.
#pragma once

#include <string>

#include "platform/gl_device.h"

struct SDL_Window;

namespace zq {

// Context attributes for an OpenGL 3.3 core context, or an OpenGL ES 3.0 one; set before the window
// that carries the context is made, since they choose its visual.
void SetGlContextAttributes(bool embedded);

// A device on the window: an OpenGL 3.3 core context, else OpenGL ES 3.0. Null with the reason in
// error when neither can be made or the shaders do not build.
GlDevice *CreateSdlGlDevice(SDL_Window *window, std::string *error);

// The driver's facts from the context current on the calling thread.
void ReadGlDriverInfo(bool embedded, GlDriverInfo *out);

}  // namespace zq
