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
//   targets  - a drawable graph drawn into (cleared, filled graphs, the street picture and
//              sprites, clipped; a blended fill of a part of it in between), written to
//              "target.bmp", then drawn on the screen opaque and keyed; a piece of the screen
//              taken into another drawable graph and drawn again
//   lost     - the targets scene's graph built, the device rebuilt by the program, then the
//              context lost by the driver (simulated) and found at the next flip; the screen
//              drawn again from the graphs afterwards
//   Any scene under ZQ_TEST_BREAK_SHADERS or ZQ_TEST_GL_ES runs as it is: those reach the device.
// After the flip it prints how many quads went to the OpenGL device and in how many draw calls.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    if (std::strcmp(scene, "cleared") == 0 || std::strcmp(scene, "wide") == 0 || std::strcmp(scene, "targets") == 0 ||
        std::strcmp(scene, "lost") == 0) {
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
