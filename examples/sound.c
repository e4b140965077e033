/* Sound effects and looping music: the music loops from the start; Space (or a click) plays the
 * effect, which can overlap itself up to four times; Up and Down change the music's volume.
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
    SetWindowTitle("sound");
    if (InitLibrary() == -1) {
        fprintf(stderr, "sound: %s\n", GetStartupError());
        return 1;
    }
    SetDrawTarget(SCREEN_BACK);

    /* Sounds are decoded whole when loaded. The effect gets 4 buffers so that quick presses
     * overlap instead of cutting each other off; music needs 1. */
    const int music = LoadSoundFile("GAZUMO/hushuu.mp3", 1, -1);
    const int effect = LoadSoundFile("GAZUMO/hit.wav", 4, -1);
    if (music == -1 || effect == -1) ErrorExit("a sound could not be loaded (see the log)");
    int volume = 160;
    SetSoundVolume(volume, music);
    StartSound(music, PLAY_LOOP, 1);          /* loops until stopped; returns at once */
    StartSound(effect, PLAY_BACKGROUND, 1);   /* once, at start-up */

    int wasPressed = 0, plays = 1;
    const uint32_t white = MakeColor(255, 255, 255);
    for (int frame = 1; ProcessMessages() == 0 && !IsKeyDown(KEY_ESCAPE); ++frame) {
        /* Play on the press, not while held. */
        const int pressed = IsKeyDown(KEY_SPACE) || (GetMouseButtons() & MOUSE_LEFT) != 0;
        if (pressed && !wasPressed) {
            StartSound(effect, PLAY_BACKGROUND, 1);
            ++plays;
        }
        wasPressed = pressed;
        if (IsKeyDown(KEY_UP) && volume < 255) SetSoundVolume(++volume, music);
        if (IsKeyDown(KEY_DOWN) && volume > 0) SetSoundVolume(--volume, music);

        ClearDrawTarget();
        DrawStringAt(40, 40, "Space or click: effect.  Up / Down: music volume.  Escape: end.", white, 0);
        DrawFormattedString(40, 80, white, "music: %s, volume %d", IsSoundPlaying(music) == 1 ? "playing" : "stopped",
                            volume);
        DrawFormattedString(40, 110, white, "effect: %s, played %d times",
                            IsSoundPlaying(effect) == 1 ? "playing" : "quiet", plays);
        if (frame == frameLimit && getenv("ZQ_EXAMPLE_SCREENSHOT") != NULL) {
            WriteDrawTargetToFile(getenv("ZQ_EXAMPLE_SCREENSHOT"));
        }
        FlipScreen();
        if (frame == frameLimit) break;
    }
    StopSound(music);
    DeleteAllSounds();
    EndLibrary();
    return 0;
}
