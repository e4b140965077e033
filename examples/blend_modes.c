/* Blend modes side by side: the same sprite over the same backdrop in each mode of SetBlendMode,
 * labelled, and an eighth panel where a blend graph (SetBlendImage) wipes the sprite in. The
 * backdrop is made pixel by pixel in a standard image, then turned into a graph.
 *
 * Run it in a folder holding GAZUMO/ and data/ (the build lays out build/examples/ so).
 */
#include <stdio.h>
#include <stdlib.h>
#include <zqlib.h>

/* Frames to run: the first argument or ZQ_EXAMPLE_FRAMES ends the program after that many frames
 * (the tests use it); without either it runs until Escape or the window closes. */
static int FrameLimit(int argc, char **argv) {
    const char *text = argc > 1 ? argv[1] : getenv("ZQ_EXAMPLE_FRAMES");
    return text != NULL ? atoi(text) : 0;
}

enum { PANEL_W = 160, PANEL_H = 240, BACK_W = 140, BACK_H = 190 };

/* The backdrop: red grows to the right, green downwards, blue falls to the right; a grey ramp
 * from black to white along the bottom. With the blend flag on, a weight ramp instead. */
static int MakeBackdrop(int weights) {
    StandardImage image;
    if (CreateImageXRGB8(BACK_W, BACK_H, &image) == -1) return -1;
    for (int y = 0; y < BACK_H; ++y) {
        for (int x = 0; x < BACK_W; ++x) {
            const int across = x * 255 / (BACK_W - 1), down = y * 255 / (BACK_H - 1);
            if (weights) {
                const int w = (across + down) / 2;  /* a diagonal wipe */
                SetImagePixel(&image, x, y, w, w, w, 255);
            } else if (y >= BACK_H - 30) {
                SetImagePixel(&image, x, y, across, across, across, 255);
            } else {
                SetImagePixel(&image, x, y, across, down, 255 - across, 255);
            }
        }
    }
    SetGraphMakingBlend(weights);
    const int graph = MakeGraphFromImage(&image, NULL);
    SetGraphMakingBlend(0);
    ReleaseImage(&image);  /* the graph has its own copy of the pixels */
    return graph;
}

int main(int argc, char **argv) {
    static const struct { int mode, param; const char *name; } modes[] = {
        {BLEND_NONE, 0, "BLEND_NONE"},         {BLEND_ALPHA, 128, "BLEND_ALPHA 128"},
        {BLEND_ADD, 255, "BLEND_ADD 255"},     {BLEND_SUBTRACT, 255, "BLEND_SUBTRACT 255"},
        {BLEND_MULTIPLY, 255, "BLEND_MULTIPLY"}, {BLEND_INVERT, 255, "BLEND_INVERT 255"},
        {BLEND_MULTIPLY_ALPHA, 128, "BLEND_MULTIPLY_ALPHA"},
    };
    const int modeCount = (int)(sizeof modes / sizeof modes[0]);
    const int frameLimit = FrameLimit(argc, argv);

    ChangeWindowMode(1);
    SetScreenMode(640, 480, 32, 60);
    SetWindowTitle("blend modes");
    SetBackgroundColor(40, 40, 40);
    if (InitLibrary() == -1) {
        fprintf(stderr, "blend_modes: %s\n", GetStartupError());
        return 1;
    }
    SetDrawTarget(SCREEN_BACK);
    SetTransparentColor(0, 255, 0);
    int creature[3];
    if (LoadDividedGraphFile("GAZUMO/gazumo.bmp", 3, 3, 1, 100, 133, creature, 0) == -1) {
        ErrorExit("the creature's cells could not be loaded");
    }
    const int backdrop = MakeBackdrop(0);
    const int wipe = MakeBackdrop(1);
    if (backdrop == -1 || wipe == -1) ErrorExit("the backdrops could not be made");
    const uint32_t white = MakeColor(255, 255, 255);
    /* A small font, a pixel tighter than its natural spacing, so the longest name fits a panel. */
    const int font = CreateFontToHandle(NULL, 14, -1, FONT_TYPE_ANTIALIAS, -1, -1, 0, -1, -1);
    SetFontCharSpacing(-1, font);

    for (int frame = 1; ProcessMessages() == 0 && !IsKeyDown(KEY_ESCAPE); ++frame) {
        ClearDrawTarget();
        for (int i = 0; i <= modeCount; ++i) {
            const int x = (i % 4) * PANEL_W, y = (i / 4) * PANEL_H;
            DrawGraphAt(x + 10, y + 36, backdrop, 0);
            if (i < modeCount) {
                SetBlendMode(modes[i].mode, modes[i].param);
                DrawGraphAt(x + 30, y + 60, creature[0], 1);
                SetBlendMode(BLEND_NONE, 0);
                DrawStringWithFont(x + 8, y + 12, modes[i].name, white, font, 0);
            } else {
                /* The blend graph's weights against a moving border decide which pixels show. */
                SetBlendImage(wipe, (frame * 4) % 256, 64);
                DrawGraphAt(x + 30, y + 60, creature[0], 1);
                SetBlendImage(-1, 0, 0);
                DrawStringWithFont(x + 8, y + 12, "SetBlendImage", white, font, 0);
            }
        }
        if (frame == frameLimit && getenv("ZQ_EXAMPLE_SCREENSHOT") != NULL) {
            WriteDrawTargetToFile(getenv("ZQ_EXAMPLE_SCREENSHOT"));
        }
        FlipScreen();
        if (frame == frameLimit) break;
    }
    EndLibrary();
    return 0;
}
