// A small program for the renderer comparison: draws one scene on the back buffer, flips, prints
// "ready" and runs until the window closes. The renderer comes from ZQ_RENDERER, so the same scene
// can be shown by both renderers and the pictures compared; the log ("Log.txt") names the choice.
// Arguments: the screen depth (16 or 32) and the scene:
//   sprites  - quarters in four colours (a filled graph), the street picture clipped by a draw
//              area, the game's person sprite at each edge and corner (half outside), opaque and
//              keyed in turns
//   emulated - the same under the 320 x 240 emulation (the top-left quarter doubled)
//   restore  - the sprites scene, then the graphics device rebuilt before the flip
//   crowd    - the sprites scene, then 1,000 keyed person sprites at scattered places
//   mixed    - the sprites scene, then 1,000 keyed sprites taking ten pictures in turn (the person
//              sprite, the street picture and eight blocks of their own colours)
//   repeated - the sprites scene, then runs of one sprite (DrawGraphAt and DrawGraphQuad) across a
//              draw area change, a run of a part of the street picture that is then released, and
//              a run followed by a blend image whose graph is then released; prints what the draws
//              of released graphs gave
//   cleared  - the screen cleared to a colour that packs unevenly into 16 bits, then the edge
//              sprites over it
//   title    - the game's title picture (8 bits a pixel, indices up to 252) over the whole screen,
//              a part of it again keyed at an odd place under a draw area, then the edge sprites
//   wide     - a graph wider than the largest OpenGL texture (16,384 pixels on llvmpipe), made
//              from a striped picture, drawn so that the seam between its pieces lies on screen
//   targets  - a drawable graph drawn into (cleared, filled graphs, the street picture and
//              sprites, clipped; a blended fill of a part of it in between), written to
//              "target.bmp", then drawn on the screen opaque and keyed; a piece of the screen
//              taken into another drawable graph and drawn again
//   lost     - the targets scene's graph built, the device rebuilt by the program, then the
//              context lost by the driver (simulated) and found at the next flip; the screen
//              drawn again from the graphs afterwards
//   Any scene under ZQ_TEST_BREAK_SHADERS or ZQ_TEST_GL_ES runs as it is: those reach the device.
//   blends   - a keyed sprite over a gradient in every blend mode, at five parameters each
//   bright   - brightness in several blend modes, on a keyed sprite and a sprite with alpha
//   alpha    - a sprite with an alpha channel in every blend mode, with and without trans
//   weights  - blend images (a blend graph with border positions and ranges) in several modes
//   stretched - point-sampled stretches: enlarged, shrunk, mirrored, clipped, parts, some blended
//   stretched-plain - the same without the blended ones
//   rotated  - quads through four corners, turned by several angles
//   overlapping - runs of blended draws of one graph in one state, each draw over the one before
//                 (a keyed sprite and a sprite with an alpha channel in six blend modes)
//   text-plain   - strings of the plain and edged font types, unblended, some cut by the screen's
//                  edges and by a draw area
//   text-aa      - the same with the anti-aliased and anti-aliased edged types
//   text-blended - strings of every font type in the blend modes, with brightness
//   text-target  - strings of every font type drawn into a drawable graph, opaque and blended,
//                  the graph then drawn on the screen
// After the flip it prints how many quads went to the OpenGL device and in how many draw calls,
// for the scenes after "wide" how many draws the scene made, and for the text scenes how many
// glyphs they drew and how often the screen was read back for software drawing.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/hw_draw.h"
#include "graphics/hw_renderer.h"
#include "zqlib.h"

namespace {

// The person sprite (32 x 41 pixels) at every edge and corner of the screen, half outside, so
// each side clips it; keyed and opaque in turns, or all keyed.
void DrawEdgeSprites(int sprite, int width, int height, bool allKeyed = false) {
    const int spriteWidth = 32, spriteHeight = 41;
    const int xs[3] = {-spriteWidth / 2, width / 2, width - spriteWidth / 2};
    const int ys[3] = {-spriteHeight / 2, height / 2, height - spriteHeight / 2};
    for (int i = 0; i < 9; ++i) DrawGraphAt(xs[i % 3], ys[i / 3], sprite, allKeyed ? 1 : i % 2);
}

// A 24-bit BMP file of width x height whose colours change with every column and row.
std::vector<uint8_t> StripedBmp(int width, int height) {
    const int rowBytes = (width * 3 + 3) & ~3;
    std::vector<uint8_t> file(54 + static_cast<size_t>(rowBytes) * height);
    auto put32 = [&](int at, uint32_t v) { std::memcpy(&file[static_cast<size_t>(at)], &v, 4); };
    file[0] = 'B', file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    file[26] = 1, file[28] = 24;
    for (int y = 0; y < height; ++y) {
        uint8_t *row = &file[54 + static_cast<size_t>(height - 1 - y) * rowBytes];
        for (int x = 0; x < width; ++x) {
            row[x * 3] = static_cast<uint8_t>(x * 7);
            row[x * 3 + 1] = static_cast<uint8_t>(x >> 5);
            row[x * 3 + 2] = static_cast<uint8_t>(y * 9 + x);
        }
    }
    return file;
}

// A drawable graph built by drawing into it: cleared to a colour that packs unevenly into 16 bits,
// a filled drawable graph, the street picture and keyed sprites (clipped at its edges and by a draw
// area), a patch of the key colour, and a blended fill of a part of it that only software draws.
// Its only key-coloured pixels are the patch's: a 32-bit software picture takes a pixel for its
// key only when the unused top byte matches too, which a key-coloured pixel copied from a loaded
// picture does not, and which textures do not keep.
int BuildTarget(int sprite, int backdrop) {
    SetGraphMakingDrawable(1);
    const int target = MakeEmptyGraph(200, 150, 0);
    const int patch = MakeEmptyGraph(50, 40, 0);
    SetGraphMakingDrawable(0);
    if (target == -1 || patch == -1) return -1;
    const int part = CutGraph(10, 70, 60, 40, target);
    SetDrawTarget(target);
    SetBackgroundColor(7, 13, 250);
    ClearDrawTarget();
    DrawGraphAt(-30, -20, backdrop, 0);
    FillGraphColor(patch, 100, 150, 33, 255);
    DrawGraphAt(120, 90, patch, 0);
    FillGraphColor(patch, 0, 255, 0, 255);  // the key colour: skipped when the graph is drawn keyed
    DrawGraphAt(150, 20, patch, 1);
    DrawGraphAt(30, 30, patch, 0);
    SetBlendMode(BLEND_ADD, 100);
    FillGraphColor(part, 200, 40, 40, 255);
    SetBlendMode(BLEND_NONE, 0);
    DrawEdgeSprites(sprite, 200, 150, true);
    SetClipArea(60, 50, 140, 100);
    DrawGraphAt(50, 40, sprite, 1);
    DrawGraphAt(90, 70, sprite, 1);
    SetDrawTarget(SCREEN_BACK);
    return target;
}

// The drawable graph on the screen, opaque and keyed, and a piece of the screen taken into another
// drawable graph and drawn again.
void ShowTarget(int target, int sprite) {
    SetBackgroundColor(40, 60, 80);
    ClearDrawTarget();
    DrawGraphAt(20, 20, target, 0);
    DrawGraphAt(300, 200, target, 1);
    DrawGraphAt(420, 40, target, 1);
    DrawEdgeSprites(sprite, 640, 480);
    SetGraphMakingDrawable(1);
    const int copy = MakeEmptyGraph(120, 90, 0);
    SetGraphMakingDrawable(0);
    if (GetDrawScreenGraph(250, 150, 370, 240, copy) != 0) std::fprintf(stderr, "renderer_scene: no copy\n");
    DrawGraphAt(500, 380, copy, 0);
    ReleaseGraph(copy);
}

// A picture made pixel by pixel: 0 a gradient backdrop of the screen's size, 1 a keyed sprite
// (green 0, 255, 0 squares on colour stripes), 2 a sprite with an alpha channel (a soft disc with
// transparent corners), 3 blend weights (a diagonal ramp).
int MakePicture(int kind, int width, int height) {
    StandardImage image;
    if ((kind == 2 ? CreateImageARGB8(width, height, &image) : CreateImageXRGB8(width, height, &image)) != 0) return -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int across = x * 255 / (width - 1), down = y * 255 / (height - 1);
            const int dx = 2 * x - width + 1, dy = 2 * y - height + 1;
            const int distance = dx * dx + dy * dy, radius = width * width;
            switch (kind) {
            case 0: SetImagePixel(&image, x, y, across, down, 255 - (across + down) / 2, 255); break;
            case 1:
                if ((x / 6 + y / 6) % 4 == 0) SetImagePixel(&image, x, y, 0, 255, 0, 255);
                else SetImagePixel(&image, x, y, (x * 37) & 255, 255 - across, (y * 53) & 255, 255);
                break;
            case 2: {
                const int alpha = distance >= radius ? 0 : (distance < radius / 4 ? 255 : 255 - 255 * distance / radius);
                SetImagePixel(&image, x, y, 255 - down, across, (x * y) & 255, alpha);
                break;
            }
            default: SetImagePixel(&image, x, y, (across + down) / 2, 0, 0, 255); break;
            }
        }
    }
    SetGraphMakingBlend(kind == 3);
    const int graph = MakeGraphFromImage(&image, nullptr);
    SetGraphMakingBlend(0);
    ReleaseImage(&image);
    return graph;
}

struct BlendCase {
    int mode, param;
};
const BlendCase kModes[7] = {{BLEND_NONE, 0},    {BLEND_ALPHA, 128},  {BLEND_ADD, 200},          {BLEND_SUBTRACT, 160},
                             {BLEND_MULTIPLY, 0}, {BLEND_INVERT, 100}, {BLEND_MULTIPLY_ALPHA, 190}};

// The scenes of blending, brightness, blend images, stretches and quads. Returns the draws made.
int DrawEffectScene(const char *scene, int width, int height) {
    const int backdrop = MakePicture(0, width, height), sprite = MakePicture(1, 48, 48);
    const int disc = MakePicture(2, 48, 48), weights = MakePicture(3, 64, 64);
    if (backdrop == -1 || sprite == -1 || disc == -1 || weights == -1) return -1;
    int draws = 1;
    DrawGraphAt(0, 0, backdrop, 0);
    const std::string name = scene;
    if (name == "blends") {
        const int params[5] = {0, 64, 128, 200, 255};
        for (int m = 0; m < 7; ++m) {
            for (int p = 0; p < 5; ++p) {
                // Alpha, add and subtract draw nothing at parameter 0.
                if (params[p] != 0 || m == 0 || m > 3) ++draws;
                SetBlendMode(kModes[m].mode, params[p]);
                DrawGraphAt(20 + p * 120, 8 + m * 66, sprite, (m + p) % 2);
            }
        }
    } else if (name == "bright") {
        const int colors[3][3] = {{255, 128, 64}, {40, 200, 255}, {0, 0, 0}};
        for (int c = 0; c < 3; ++c) {
            SetDrawBrightness(colors[c][0], colors[c][1], colors[c][2]);
            for (int m = 0; m < 7; ++m, draws += 2) {
                SetBlendMode(kModes[m].mode, kModes[m].param);
                DrawGraphAt(10 + m * 88, 10 + c * 150, sprite, 1);
                DrawGraphAt(40 + m * 88, 80 + c * 150, disc, 1);
            }
        }
    } else if (name == "alpha") {
        for (int m = 0; m < 7; ++m) {
            for (int v = 0; v < 4; ++v, ++draws) {
                SetBlendMode(kModes[m].mode, v < 2 ? kModes[m].param : 255);
                DrawGraphAt(20 + v * 150, 8 + m * 66, disc, v % 2);
            }
        }
    } else if (name == "weights") {
        const int borders[3][2] = {{0, 0}, {128, 64}, {200, 255}};
        for (int b = 0; b < 3; ++b) {
            SetBlendImage(weights, borders[b][0], borders[b][1]);
            for (int m = 0; m < 7; ++m, draws += 2) {
                SetBlendMode(kModes[m].mode, kModes[m].param == 0 ? 0 : 230);
                DrawGraphAt(10 + m * 88, 10 + b * 150, sprite, 1);
                DrawGraphAt(40 + m * 88, 80 + b * 150, disc, 0);
            }
        }
        SetBlendImage(-1, 0, 0);
    } else if (name == "stretched" || name == "stretched-plain") {
        const bool plain = name == "stretched-plain";
        const int rects[][4] = {{10, 10, 106, 106},  {120, 10, 264, 58},   {280, 10, 304, 34},   {320, 10, 385, 77},
                                {400, 10, 337, 77},  {420, 120, 520, 20},  {540, 200, 620, 110}, {10, 130, 61, 300},
                                {-30, 320, 70, 400}, {600, 400, 700, 520}, {100, 300, 101, 301}, {150, 320, 300, 470}};
        int i = 0;
        for (const auto &r : rects) {
            DrawGraphStretched(r[0], r[1], r[2], r[3], i % 3 == 2 && !plain ? disc : sprite, i % 2);
            ++i, ++draws;
        }
        SetClipArea(330, 250, 480, 400);
        DrawGraphStretched(300, 230, 507, 431, sprite, 1);
        SetClipArea(0, 0, width, height);
        DrawGraphPartStretched(480, 300, 620, 380, 8, 4, 30, 40, sprite, 0);
        DrawGraphMirrored(200, 200, sprite, 1);
        draws += 3;
        if (plain) return draws;
        SetBlendMode(BLEND_ADD, 180);
        DrawGraphStretched(320, 120, 400, 180, sprite, 1);
        SetBlendImage(weights, 100, 40);
        SetBlendMode(BLEND_ALPHA, 220);
        DrawGraphStretched(340, 400, 420, 470, sprite, 0);
        SetBlendImage(-1, 0, 0);
        draws += 2;
    } else if (name == "overlapping") {
        const BlendCase modes[6] = {{BLEND_ALPHA, 100},   {BLEND_ADD, 90},    {BLEND_SUBTRACT, 70},
                                    {BLEND_MULTIPLY, 0}, {BLEND_INVERT, 120}, {BLEND_MULTIPLY_ALPHA, 150}};
        for (int m = 0; m < 6; ++m) {
            SetBlendMode(modes[m].mode, modes[m].param);
            for (int i = 0; i < 6; ++i, draws += 2) DrawGraphAt(10 + m * 105 + i * 7, 20 + i * 9, sprite, 1);
            for (int i = 0; i < 6; ++i) DrawGraphAt(10 + m * 105 + i * 7, 200 + i * 9, disc, m % 2);
        }
    } else if (name == "rotated") {
        for (int i = 0; i < 12; ++i, ++draws) {
            const double angle = i * 0.5236 + 0.1, cx = 60 + (i % 6) * 100, cy = 100 + (i / 6) * 200;
            const double size = 30 + i * 4;
            float corners[8];
            const double signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (int k = 0; k < 4; ++k) {
                const double x = signs[k][0] * size, y = signs[k][1] * size;
                corners[k * 2] = static_cast<float>(cx + x * std::cos(angle) - y * std::sin(angle));
                corners[k * 2 + 1] = static_cast<float>(cy + x * std::sin(angle) + y * std::cos(angle));
            }
            SetBlendMode(i % 4 == 3 ? BLEND_ALPHA : BLEND_NONE, 160);
            DrawGraphQuad(corners[0], corners[1], corners[2], corners[3], corners[4], corners[5], corners[6], corners[7],
                          i % 3 == 2 ? disc : sprite, i % 2);
        }
    }
    SetBlendMode(BLEND_NONE, 0);
    SetDrawBrightness(255, 255, 255);
    return draws;
}

// Strings in fonts of the given types, one row per font (type, size, edge size), each row a string
// in its own colours with a Japanese part, plus one cut by a draw area and others cut by the
// target's edges; every glyph keeps some pixels in view. Returns the glyphs drawn (each string's
// characters other than spaces).
int DrawTextRows(const int (*fonts)[3], int fontCount, int width, int height, bool blended) {
    // "Gazumo 1234 ゲーム日本": the Japanese part in Shift-JIS.
    const char *const kLine = "Gazumo 1234 \x83\x51\x81\x5b\x83\x80\x93\xfa\x96\x7b";
    const int kLineGlyphs = 15;
    const BlendCase modes[6] = {{BLEND_ALPHA, 128}, {BLEND_ADD, 200},    {BLEND_SUBTRACT, 160},
                                {BLEND_MULTIPLY, 0}, {BLEND_INVERT, 100}, {BLEND_MULTIPLY_ALPHA, 190}};
    int glyphs = 0;
    for (int f = 0; f < fontCount; ++f) {
        const int font = CreateFontToHandle(nullptr, fonts[f][1], -1, fonts[f][0], -1, fonts[f][2], 0, -1, -1);
        if (font == -1) return -1;
        const int y = 4 + f * height / fontCount;
        const uint32_t text = MakeColor(255 - 40 * f, 90 + 30 * f, 40 * f), edge = MakeColor(20 * f, 40, 200 - 30 * f);
        if (blended) {
            SetBlendMode(modes[f % 6].mode, modes[f % 6].param);
            SetDrawBrightness(255, 200 - 20 * f, 128 + 30 * f);
        }
        DrawStringWithFont(8, y, kLine, text, font, edge);
        SetFontCharSpacing(3, font);
        SetBlendMode(modes[(f + 3) % 6].mode, blended ? modes[(f + 3) % 6].param : 0);
        if (!blended) SetBlendMode(BLEND_NONE, 0);
        DrawStringWithFont(8, y + fonts[f][1] + 4, "Wide spacing", text, font, edge);
        SetClipArea(width / 2 + 3, y + 6, width / 2 + 8 * fonts[f][1], y + fonts[f][1] - 2);
        DrawStringWithFont(width / 2, y, "clipped!", edge, font, text);
        SetClipArea(0, 0, width, height);
        SetFontCharSpacing(0, font);
        DrawStringWithFont(width - fonts[f][1] / 2 - 14, y + 4, "Wg", text, font, edge);  // cut by the right edge
        if (f == 0) DrawStringWithFont(width / 2, -fonts[f][1] / 3, "Top", text, font, edge);  // by the top edge
        glyphs += kLineGlyphs + 11 + 8 + 2 + (f == 0 ? 3 : 0);
        SetBlendMode(BLEND_NONE, 0);
        SetDrawBrightness(255, 255, 255);
    }
    return glyphs;
}

// The font rows of the text scenes: type, size, edge size.
const int kPlainFonts[4][3] = {{FONT_TYPE_NORMAL, 16, 1}, {FONT_TYPE_NORMAL, 28, 1}, {FONT_TYPE_EDGE, 16, 1},
                               {FONT_TYPE_EDGE, 24, 2}};
const int kSmoothFonts[4][3] = {{FONT_TYPE_ANTIALIAS, 16, 1}, {FONT_TYPE_ANTIALIAS, 28, 1},
                                {FONT_TYPE_ANTIALIAS_EDGE, 16, 1}, {FONT_TYPE_ANTIALIAS_EDGE, 24, 2}};
const int kEveryFont[6][3] = {{FONT_TYPE_NORMAL, 16, 1}, {FONT_TYPE_EDGE, 20, 1}, {FONT_TYPE_ANTIALIAS, 16, 1},
                              {FONT_TYPE_ANTIALIAS_EDGE, 20, 1}, {FONT_TYPE_ANTIALIAS, 28, 1},
                              {FONT_TYPE_ANTIALIAS_EDGE, 24, 2}};

// The text scenes over the gradient backdrop. Returns the glyphs drawn on the screen, or the
// draws made for text-target (its glyphs go into the graph), -1 on failure.
int DrawTextScene(const std::string &name, int width, int height) {
    const int backdrop = MakePicture(0, width, height);
    if (backdrop == -1) return -1;
    DrawGraphAt(0, 0, backdrop, 0);
    if (name == "text-plain") return DrawTextRows(kPlainFonts, 4, width, height, false);
    if (name == "text-aa") return DrawTextRows(kSmoothFonts, 4, width, height, false);
    if (name == "text-blended") return DrawTextRows(kEveryFont, 6, width, height, true);
    SetGraphMakingDrawable(1);
    const int target = MakeEmptyGraph(360, 400, 0);
    SetGraphMakingDrawable(0);
    if (target == -1) return -1;
    SetDrawTarget(target);
    SetBackgroundColor(30, 60, 90);
    ClearDrawTarget();
    const int glyphs = DrawTextRows(kEveryFont, 6, 360, 400, false);
    SetDrawTarget(SCREEN_BACK);
    DrawGraphAt(0, 40, target, 0);
    DrawGraphAt(300, 60, target, 0);
    return glyphs;
}

const char *const kTextScenes[] = {"text-plain", "text-aa", "text-blended", "text-target"};

const char *const kEffectScenes[] = {"blends",    "bright",          "alpha",   "weights",
                                     "stretched", "stretched-plain", "rotated", "overlapping"};

}  // namespace

int main(int argc, char **argv) {
    const int bits = argc > 1 ? std::atoi(argv[1]) : 16;
    const char *scene = argc > 2 ? argv[2] : "sprites";
    const bool emulated = std::strcmp(scene, "emulated") == 0;
    ChangeWindowMode(1);
    SetScreenMode(640, 480, bits, 60);
    SetWindowTitle("renderer scene");
    if (InitLibrary() == -1) {
        std::fprintf(stderr, "renderer_scene: %s\n", GetStartupError());
        return -1;
    }
    SetDrawTarget(SCREEN_BACK);
    if (emulated) SetEmulate320x240(1);
    const int width = emulated ? 320 : 640, height = emulated ? 240 : 480;
    SetTransparentColor(0, 255, 0);
    const int sprite = LoadGraphFile("GAZUMO\\hito.bmp", 0);
    const int backdrop = LoadGraphFile("GAZUMO\\mahi.bmp", 0);
    const int block = MakeEmptyGraph(width / 2, height / 2, 0);
    // A second load of the sprite's file shares its pixels, through the rebuild too.
    const int twin = std::strcmp(scene, "restore") == 0 ? LoadGraphFile("GAZUMO\\hito.bmp", 0) : sprite;
    if (sprite == -1 || backdrop == -1 || block == -1 || twin == -1) {
        std::fprintf(stderr, "renderer_scene: the pictures did not load\n");
        EndLibrary();
        return -1;
    }
    if (std::strcmp(scene, "targets") == 0 || std::strcmp(scene, "lost") == 0) {
        const int target = BuildTarget(sprite, backdrop);
        if (target == -1) {
            std::fprintf(stderr, "renderer_scene: the drawable graphs were not made\n");
            EndLibrary();
            return -1;
        }
        ShowTarget(target, sprite);
        if (std::strcmp(scene, "lost") == 0) {
            // A rebuild the program asks for keeps what was drawn in the graph.
            RestoreGraphicsDevice();
            ShowTarget(target, sprite);
            FlipScreen();
            zq::SimulateDeviceLoss();
            FlipScreen();
            ShowTarget(target, sprite);
        }
        SetDrawTarget(target);
        WriteDrawTargetToFile("target.bmp");
        SetDrawTarget(SCREEN_BACK);
    }
    for (const char *textScene : kTextScenes) {
        if (std::strcmp(scene, textScene) != 0) continue;
        const int glyphs = DrawTextScene(scene, width, height);
        if (glyphs < 0) {
            std::fprintf(stderr, "renderer_scene: the text scene was not made\n");
            EndLibrary();
            return -1;
        }
        const long reads = zq::ScreenReadBacks();
        FlipScreen();
        const zq::BatchCounts counts = zq::DeviceBatchCounts();
        std::printf("device quads %ld calls %ld\nglyphs %d\nreads %ld\nready\n", counts.quads, counts.drawCalls, glyphs,
                    reads);
        std::fflush(stdout);
        while (ProcessMessages() == 0) FlipScreen();
        EndLibrary();
        return 0;
    }
    for (const char *effect : kEffectScenes) {
        if (std::strcmp(scene, effect) != 0) continue;
        const int draws = DrawEffectScene(scene, width, height);
        if (draws < 0) {
            std::fprintf(stderr, "renderer_scene: the pictures were not made\n");
            EndLibrary();
            return -1;
        }
        FlipScreen();
        const zq::BatchCounts counts = zq::DeviceBatchCounts();
        std::printf("device quads %ld calls %ld\ndraws %d\nready\n", counts.quads, counts.drawCalls, draws);
        std::fflush(stdout);
        while (ProcessMessages() == 0) FlipScreen();
        EndLibrary();
        return 0;
    }
    if (std::strcmp(scene, "wide") == 0) {
        const int wideWidth = 16384 + 640, wideHeight = 64;
        const std::vector<uint8_t> bmp = StripedBmp(wideWidth, wideHeight);
        const int wide = LoadGraphFromMemory(bmp.data(), static_cast<int>(bmp.size()));
        if (wide == -1) {
            std::fprintf(stderr, "renderer_scene: the wide picture did not load\n");
            EndLibrary();
            return -1;
        }
        // The seam between the pieces at x = 300, once unclipped and once cut by a draw area.
        DrawGraphAt(300 - 16384, 100, wide, 0);
        SetClipArea(250, 300, 400, 340);
        DrawGraphAt(300 - 16384, 290, wide, 0);
        SetClipArea(0, 0, width, height);
    }
    if (std::strcmp(scene, "title") == 0) {
        const int title = LoadGraphFile("GAZUMO\\mahi2.bmp", 0);
        if (title == -1) {
            std::fprintf(stderr, "renderer_scene: the title picture did not load\n");
            EndLibrary();
            return -1;
        }
        DrawGraphAt(0, 0, title, 0);
        SetClipArea(101, 77, 333, 251);
        DrawGraphAt(37, 29, title, 1);
        SetClipArea(0, 0, width, height);
        DrawEdgeSprites(sprite, width, height);
    }
    if (std::strcmp(scene, "cleared") == 0 || std::strcmp(scene, "wide") == 0 || std::strcmp(scene, "targets") == 0 ||
        std::strcmp(scene, "lost") == 0 || std::strcmp(scene, "title") == 0) {
        if (std::strcmp(scene, "cleared") == 0) {
            SetBackgroundColor(7, 13, 250);
            ClearDrawTarget();
            DrawEdgeSprites(sprite, width, height);
        }
        FlipScreen();
        const zq::BatchCounts counts = zq::DeviceBatchCounts();
        std::printf("device quads %ld calls %ld\nready\n", counts.quads, counts.drawCalls);
        std::fflush(stdout);
        while (ProcessMessages() == 0) FlipScreen();
        EndLibrary();
        return 0;
    }
    const int colors[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int i = 0; i < 4; ++i) {
        FillGraphColor(block, colors[i][0], colors[i][1], colors[i][2], 255);
        DrawGraphAt((i % 2) * width / 2, (i / 2) * height / 2, block, 0);
    }
    SetClipArea(width / 4, height / 4, width * 3 / 4, height * 3 / 4);
    DrawGraphAt(width / 8, height / 8, backdrop, 0);
    SetClipArea(0, 0, width, height);
    DrawEdgeSprites(sprite, width, height);
    if (std::strcmp(scene, "crowd") == 0) {
        unsigned seed = 12345;
        for (int i = 0; i < 1000; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Each one at least partly on the screen.
            DrawGraphAt(static_cast<int>(seed >> 8) % (width + 31) - 31, static_cast<int>(seed >> 20) % (height + 40) - 40,
                        sprite, 1);
        }
    }
    if (std::strcmp(scene, "mixed") == 0) {
        int pictures[10] = {sprite, backdrop};
        for (int i = 2; i < 10; ++i) {
            pictures[i] = MakeEmptyGraph(24 + i, 20 + 2 * i, 0);
            FillGraphColor(pictures[i], 30 * i, 255 - 25 * i, (90 * i) & 255, 255);
        }
        unsigned seed = 777;
        for (int i = 0; i < 1000; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Each one's top-left corner on the screen, so that each is drawn.
            DrawGraphAt(static_cast<int>(seed >> 8) % width, static_cast<int>(seed >> 20) % height, pictures[i % 10], 1);
        }
    }
    if (std::strcmp(scene, "repeated") == 0) {
        for (int i = 0; i < 3; ++i) DrawGraphAt(100 + 40 * i, 120, sprite, 1);
        // The same draw again under a narrower draw area: cut at its left, not at all, at its bottom.
        SetClipArea(110, 200, 300, 260);
        for (int i = 0; i < 3; ++i) DrawGraphAt(100 + 80 * i, 190 + 20 * i, sprite, 1);
        SetClipArea(0, 0, width, height);
        DrawGraphAt(330, 300, sprite, 1);
        // The same through DrawGraphQuad at the graph's own size, which the OpenGL renderer repeats
        // too: a run, then under a narrower draw area.
        const auto quad = [](int x, int y, int w, int h, int graph, int trans) {
            return DrawGraphQuad(x, y, x + w, y, x + w, y + h, x, y + h, graph, trans);
        };
        int spriteWidth = 0, spriteHeight = 0;
        GetGraphSize(sprite, &spriteWidth, &spriteHeight);
        for (int i = 0; i < 3; ++i) quad(480 + 40 * i, 200, spriteWidth, spriteHeight, sprite, 1);
        SetClipArea(500, 250, 600, 280);
        for (int i = 0; i < 2; ++i) quad(480 + 70 * i, 240 + 10 * i, spriteWidth, spriteHeight, sprite, 1);
        SetClipArea(0, 0, width, height);
        const int part = CutGraph(8, 8, 40, 30, backdrop);
        for (int i = 0; i < 3; ++i) DrawGraphAt(400 + 45 * i, 300, part, 0);
        for (int i = 0; i < 2; ++i) quad(400 + 45 * i, 430, 40, 30, part, 0);
        ReleaseGraph(part);
        std::printf("released %d\n", DrawGraphAt(400, 340, part, 0));
        std::printf("released-quad %d\n", quad(400, 340, 40, 30, part, 0));
        SetGraphMakingBlend(1);
        const int weights = MakeEmptyGraph(64, 64, 0);
        SetGraphMakingBlend(0);
        DrawGraphAt(330, 380, sprite, 1);
        DrawGraphAt(370, 380, sprite, 1);
        SetBlendImage(weights, 0, 0);
        ReleaseGraph(weights);
        std::printf("stale-blend %d\n", DrawGraphAt(410, 380, sprite, 1));
        SetBlendImage(-1, 0, 0);
        DrawGraphAt(450, 380, sprite, 1);
    }
    if (std::strcmp(scene, "restore") == 0) {
        RestoreGraphicsDevice();
        // Textures made anew from the pixels the two loads share.
        DrawGraphAt(width / 2 + 8, 8, sprite, 1);
        DrawGraphAt(width / 2 + 48, 8, twin, 1);
    }
    FlipScreen();
    const zq::BatchCounts counts = zq::DeviceBatchCounts();
    std::printf("device quads %ld calls %ld\n", counts.quads, counts.drawCalls);
    std::printf("ready\n");
    std::fflush(stdout);
    while (ProcessMessages() == 0) FlipScreen();
    EndLibrary();
    return 0;
}
