/* A window with text: start the library, draw text in the default font and in a font of your
 * own every frame, end on Escape or when the window closes.
 *
 * Run it in a folder holding GAZUMO/ and data/ (the build lays out build/examples/ so):
 *   cd build/examples && ./window_text          (or ./window_text 120 to stop after 120 frames)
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

int main(int argc, char **argv) {
    const int frameLimit = FrameLimit(argc, argv);

    /* The library takes Shift-JIS text: convert UTF-8 literals once, up front. */
    char title[64], greeting[128];
    Utf8ToShiftJis("はじめてのウインドウ", title, sizeof title);
    Utf8ToShiftJis("こんにちは、世界！", greeting, sizeof greeting);

    /* Settings made before start-up: a 640 x 480 window of 32-bit colour. */
    ChangeWindowMode(1);
    SetScreenMode(640, 480, 32, 60);
    SetWindowTitle(title);
    SetBackgroundColor(32, 48, 96);
    if (InitLibrary() == -1) {
        fprintf(stderr, "window_text: %s\n", GetStartupError());
        return 1;
    }
    SetDrawTarget(SCREEN_BACK);  /* draw unseen, show with FlipScreen */

    /* A 40-pixel anti-aliased font with an edge, in the default Japanese face. */
    const int bigFont = CreateFontToHandle(NULL, 40, 6, FONT_TYPE_ANTIALIAS_EDGE, -1, 2, 0, -1, -1);
    if (bigFont == -1) ErrorExit("font not made");
    const uint32_t white = MakeColor(255, 255, 255);
    const uint32_t yellow = MakeColor(255, 230, 80);
    const int start = GetMillisecondCount();

    for (int frame = 1; ProcessMessages() == 0 && !IsKeyDown(KEY_ESCAPE); ++frame) {
        ClearDrawTarget();
        DrawStringWithFont(40, 60, greeting, yellow, bigFont, MakeColor(120, 40, 0));
        DrawStringWithFont(40, 110, "Hello, world!", yellow, bigFont, MakeColor(120, 40, 0));
        DrawStringAt(40, 200, "Escape ends the program.", white, 0);
        DrawFormattedString(40, 230, white, "frame %d, %d ms in the loop", frame, GetMillisecondCount() - start);
        if (frame == frameLimit && getenv("ZQ_EXAMPLE_SCREENSHOT") != NULL) {
            WriteDrawTargetToFile(getenv("ZQ_EXAMPLE_SCREENSHOT"));  /* the back buffer, as BMP */
        }
        FlipScreen();  /* shows the back buffer, paced to the display */
        if (frame == frameLimit) break;
    }

    DeleteFontHandle(bigFont);
    EndLibrary();  /* releases everything the program did not and writes the allocation dump */
    return 0;
}
