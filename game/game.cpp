// The game driver: the library's settings, its start, the assets, and the frame loop (clear, scene
// work, flip, messages, Escape, and a busy wait to 17 ms per frame).
#include "game.h"

#include <cstdio>

#include "zqlib.h"

namespace gazumo {
namespace {

constexpr int kFrameMilliseconds = 17;

// Spins until a frame's 17 ms have passed. A negative difference means the 31-bit clock wrapped
// during the frame; the frame is then over, so the wait can never hang.
void WaitForFrameEnd(int frameStart) {
    for (;;) {
        const int elapsed = GetMillisecondCount() - frameStart;
        if (elapsed >= kFrameMilliseconds || elapsed < 0) return;
    }
}

// The game state lives for the whole run; it is too big for the stack.
GameState gameState;

}  // namespace

void RunScenes(GameState &state) {
    if (state.scene == SCENE_TITLE) TitleWork(state);
    if (state.scene == SCENE_PLAY) PlayWork(state);
    if (state.scene == SCENE_RESULT) ResultWork(state);
}

bool RunFrame(GameState &state) {
    state.frameStart = GetMillisecondCount();
    ClearDrawTarget();
    GetMousePosition(&state.mouseX, &state.mouseY);
    RunScenes(state);
    FlipScreen();
    return ProcessMessages() >= 0 && !IsKeyDown(KEY_ESCAPE);
}

int RunGame() {
    char title[64];
    Utf8ToShiftJis("ガズモ", title, sizeof title);

    ChangeWindowMode(1);
    SetScreenMode(640, 480, 16, 60);
    SetWindowTitle(title);
    SetWindowIconFile("GAZUMO\\icon.png");
    // As big as the player's desktop allows, and Alt+Enter for full screen.
    SetWindowScale(0);
    SetFullScreenKey(1);
    SetLogOutputEnabled(0);
    if (InitLibrary() == -1) {
        std::fprintf(stderr, "gazumo: %s\n", GetStartupError());
        return -1;
    }
    GameState &state = gameState;
    StartGame(state);

    for (;;) {
        ReportFrameBegins();
        const bool goOn = RunFrame(state);
        ReportFrameEnds();
        if (!goOn) break;
        WaitForFrameEnd(state.frameStart);
    }
    EndLibrary();
    return 0;
}

}  // namespace gazumo
