/* Keyboard, mouse and pads: the arrow keys (or pad 1's stick) move one sprite, the other follows
 * the mouse; the held keys, buttons and each pad's bits are shown.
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

int main(int argc, char **argv) {
    const int frameLimit = FrameLimit(argc, argv);
    ChangeWindowMode(1);
    SetScreenMode(640, 480, 32, 60);
    SetWindowTitle("input");
    SetBackgroundColor(20, 60, 40);
    if (InitLibrary() == -1) {
        fprintf(stderr, "input: %s\n", GetStartupError());
        return 1;
    }
    SetDrawTarget(SCREEN_BACK);
    SetTransparentColor(0, 255, 0);
    const int walker = LoadGraphFile("GAZUMO/hito.bmp", 0);
    const int offering = LoadGraphFile("GAZUMO/ikenie.png", 0);
    if (walker == -1 || offering == -1) ErrorExit("a picture could not be loaded (see the log)");
    SetMouseCursorVisible(0);  /* the offering stands in for the cursor */

    int x = 304, y = 220;
    const uint32_t white = MakeColor(255, 255, 255);
    for (int frame = 1; ProcessMessages() == 0 && !IsKeyDown(KEY_ESCAPE); ++frame) {
        /* Pad 1 with its keys: the arrow keys and the first pad's stick give the same bits. */
        const int bits = ReadPadBits(1 | INPUT_KEYBOARD);
        const int speed = IsKeyDown(KEY_LSHIFT) || (bits & PAD_BUTTON(1)) ? 6 : 3;
        if (bits & PAD_LEFT) x -= speed;
        if (bits & PAD_RIGHT) x += speed;
        if (bits & PAD_UP) y -= speed;
        if (bits & PAD_DOWN) y += speed;
        x = x < 0 ? 0 : x > 640 - 32 ? 640 - 32 : x;  /* keep the 32 x 41 walker on the screen */
        y = y < 0 ? 0 : y > 480 - 41 ? 480 - 41 : y;

        int mouseX, mouseY;
        GetMousePosition(&mouseX, &mouseY);
        const int buttons = GetMouseButtons();

        ClearDrawTarget();
        DrawGraphAt(x, y, walker, 1);
        DrawGraphAt(mouseX - 19, mouseY - 17, offering, 1);
        DrawStringAt(20, 20, "Arrows / pad: move (Shift or button 1: faster).  Escape: end.", white, 0);
        DrawFormattedString(20, 50, white, "mouse (%d, %d)  left %d  right %d  middle %d", mouseX, mouseY,
                            (buttons & MOUSE_LEFT) != 0, (buttons & MOUSE_RIGHT) != 0, (buttons & MOUSE_MIDDLE) != 0);
        const int key = CheckAnyInput(1);  /* a key code, -1 for a pad button, 0 for nothing */
        DrawFormattedString(20, 80, white, "first held key code: 0x%02X", key > 0 ? key : 0);
        DrawFormattedString(20, 110, white, "pads: %d", GetPadCount());
        for (int pad = 1; pad <= GetPadCount(); ++pad) {
            DrawFormattedString(20, 110 + 24 * pad, white, "pad %d bits: 0x%07X", pad, ReadPadBits(pad));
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
