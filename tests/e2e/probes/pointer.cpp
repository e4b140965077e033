// A small program for the end-to-end tests: runs frames of about 17 ms and prints what the mouse
// reads as it changes ("pos X Y", "buttons B"), until the window closes, Escape is held, or a
// termination signal ends it ("end"). With the argument "end-thread" or "error-thread" a second
// thread calls EndLibrary or ErrorExit half a second after "ready" while frames go on.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "zqlib.h"

int main(int argc, char **argv) {
    const char *mode = argc > 1 ? argv[1] : "";
    ChangeWindowMode(1);
    SetWindowTitle("pointer");
    SetLogOutputEnabled(0);
    if (InitLibrary() == -1) {
        std::fprintf(stderr, "pointer: %s\n", GetStartupError());
        return -1;
    }
    SetDrawTarget(SCREEN_BACK);
    std::printf("ready\n");
    std::fflush(stdout);
    std::thread ender;
    if (std::strcmp(mode, "end-thread") == 0 || std::strcmp(mode, "error-thread") == 0) {
        const bool error = mode[0] == 'e' && mode[1] == 'r';
        ender = std::thread([error] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (error) ErrorExit("pointer: ended by a thread");
            std::printf("thread ended the library: %d\n", EndLibrary());
            std::fflush(stdout);
        });
    }
    int lastX = -100000, lastY = -100000, lastButtons = 0;
    long frames = 0;
    for (;;) {
        const int start = GetMillisecondCount();
        int x, y;
        GetMousePosition(&x, &y);
        const int buttons = GetMouseButtons();
        if (x != lastX || y != lastY) std::printf("pos %d %d\n", x, y);
        if (buttons != lastButtons) std::printf("buttons %d\n", buttons);
        std::fflush(stdout);
        lastX = x, lastY = y, lastButtons = buttons;
        ClearDrawTarget();
        FlipScreen();
        ++frames;
        if (ProcessMessages() < 0 || IsKeyDown(KEY_ESCAPE)) break;
        while (GetMillisecondCount() - start < 17) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EndLibrary();
    if (ender.joinable()) ender.join();
    std::printf("end after %ld frames\n", frames);
    std::fflush(stdout);
    return 0;
}
