/* Sprites, blend modes and a drawable graph used as a render target: a small street scene is
 * drawn into an off-screen graph every frame, which is then drawn to the back buffer twice,
 * once stretched and once at half opacity; walkers cross the screen additively lit.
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

/* Loads a picture or ends the program with a log line saying which one failed. */
static int LoadOrExit(const char *path) {
    const int handle = LoadGraphFile(path, 0);
    if (handle == -1) ErrorExit("a picture could not be loaded (see the log)");
    return handle;
}

int main(int argc, char **argv) {
    const int frameLimit = FrameLimit(argc, argv);
    ChangeWindowMode(1);
    SetScreenMode(640, 480, 32, 60);
    SetWindowTitle("sprites");
    if (InitLibrary() == -1) {
        fprintf(stderr, "sprites: %s\n", GetStartupError());
        return 1;
    }
    SetDrawTarget(SCREEN_BACK);

    /* Pure green is the colour key of these pictures: draws with trans 1 leave it out. */
    SetTransparentColor(0, 255, 0);
    const int street = LoadOrExit("GAZUMO/mahi.bmp");   /* 640 x 150 */
    const int walker = LoadOrExit("GAZUMO/hito.bmp");   /* 32 x 41 */
    int creature[3];                                    /* a 300 x 133 sheet of three 100 x 133 cells */
    if (LoadDividedGraphFile("GAZUMO/gazumo.bmp", 3, 3, 1, 100, 133, creature, 0) == -1) {
        ErrorExit("the creature's cells could not be loaded");
    }

    /* A drawable graph: made while the setting is on, it can be given to SetDrawTarget. */
    SetGraphMakingDrawable(1);
    const int scene = MakeEmptyGraph(320, 150, 0);
    SetGraphMakingDrawable(0);
    if (scene == -1) ErrorExit("the scene graph could not be made");

    for (int frame = 1; ProcessMessages() == 0 && !IsKeyDown(KEY_ESCAPE); ++frame) {
        /* 1. Render the scene into the graph: part of the street and the chewing creature. */
        SetDrawTarget(scene);
        ClearDrawTarget();
        DrawGraphPart(0, 0, frame % 320, 0, 320, 150, street, 0, 0);
        DrawGraphAt(110, 10, creature[(frame / 8) % 3], 1);

        /* 2. Back to the screen: the scene stretched to the full width, then a half-opaque copy. */
        SetDrawTarget(SCREEN_BACK);
        ClearDrawTarget();
        DrawGraphStretched(0, 0, 640, 300, scene, 0);
        SetBlendMode(BLEND_ALPHA, 128);
        DrawGraphAt(320, 320, scene, 0);
        SetBlendMode(BLEND_NONE, 0);
        DrawGraphMirrored(0, 320, scene, 0);

        /* 3. Walkers, lit additively; the last one is drawn normally to compare. */
        SetBlendMode(BLEND_ADD, 200);
        for (int i = 0; i < 6; ++i) DrawGraphAt((frame * 2 + i * 110) % 680 - 40, 250, walker, 1);
        SetBlendMode(BLEND_NONE, 0);
        DrawGraphAt(600, 430, walker, 1);
        DrawStringAt(8, 8, "render target -> stretched | mirrored | alpha 128 | walkers added", MakeColor(255, 255, 255), 0);

        if (frame == frameLimit && getenv("ZQ_EXAMPLE_SCREENSHOT") != NULL) {
            WriteDrawTargetToFile(getenv("ZQ_EXAMPLE_SCREENSHOT"));
        }
        FlipScreen();
        if (frame == frameLimit) break;
    }
    EndLibrary();  /* releases the graphs too; ReleaseGraph(handle) frees one earlier */
    return 0;
}
