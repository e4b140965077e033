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
//   cleared  - the screen cleared to a colour that packs unevenly into 16 bits, then the edge
//              sprites over it
//   wide     - a graph wider than the largest OpenGL texture (16,384 pixels on llvmpipe), made
//              from a striped picture, drawn so that the seam between its pieces lies on screen
// After the flip it prints how many quads went to the OpenGL device and in how many draw calls.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/hw_draw.h"
#include "zqlib.h"

namespace {

// The person sprite (32 x 41 pixels) at every edge and corner of the screen, half outside, so
// each side clips it; keyed and opaque in turns.
void DrawEdgeSprites(int sprite, int width, int height) {
    const int spriteWidth = 32, spriteHeight = 41;
    const int xs[3] = {-spriteWidth / 2, width / 2, width - spriteWidth / 2};
    const int ys[3] = {-spriteHeight / 2, height / 2, height - spriteHeight / 2};
    for (int i = 0; i < 9; ++i) DrawGraphAt(xs[i % 3], ys[i / 3], sprite, i % 2);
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
    if (sprite == -1 || backdrop == -1 || block == -1) {
        std::fprintf(stderr, "renderer_scene: the pictures did not load\n");
        EndLibrary();
        return -1;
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
    if (std::strcmp(scene, "cleared") == 0 || std::strcmp(scene, "wide") == 0) {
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
    if (std::strcmp(scene, "restore") == 0) RestoreGraphicsDevice();
    FlipScreen();
    const zq::BatchCounts counts = zq::DeviceBatchCounts();
    std::printf("device quads %ld calls %ld\n", counts.quads, counts.drawCalls);
    std::printf("ready\n");
    std::fflush(stdout);
    while (ProcessMessages() == 0) FlipScreen();
    EndLibrary();
    return 0;
}
