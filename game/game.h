// The game's driver: start-up, one frame of each scene, and the loop that runs them.
#pragma once

#include "game_state.h"

namespace gazumo {

// Runs the game until Escape or the window closes: 0 after a normal end, -1 when the library
// could not start (the reason is printed on standard error).
int RunGame();

// Loads every picture and sound, sets the state to a new game and reads the score files. The
// library must have been started.
void StartGame(GameState &state);

// One frame's scene work: title, play and result, each run when the scene is (or has just become)
// theirs. Drawing goes to the back buffer; the caller clears, flips and paces the frame.
void RunScenes(GameState &state);
// One frame without its closing wait: clear, mouse, scene work, flip, messages. False when the
// program must end (the window closed, or Escape is held).
bool RunFrame(GameState &state);

// The scenes one by one (for tests).
void TitleWork(GameState &state);
void PlayWork(GameState &state);
void ResultWork(GameState &state);
// The targets of one play frame, in group order.
void CrowdWork(GameState &state);

// A left click that began after the button was seen up (the click latch); a held button never
// counts twice.
bool TakeClick(GameState &state);

// With GAZUMO_RUN_REPORT set: the library's tracked blocks and bytes on standard error as each
// title screen begins, and the frames' work time every 600 frames (the calls around RunFrame).
void ReportTitleMemory();
void ReportFrameBegins();
void ReportFrameEnds();

// Score files: "save\s.dat" (best) and "save\s2.dat" (total), one little-endian int32 each.
// Reading returns false when the file does not open (the value is then left as it was).
bool ReadScoreFile(const char *path, int *value);
// Writes the value, creating "save" when it is missing, so that the file holds the old value or
// the new one whatever happens. False when it cannot be written: the old file is then untouched, and
// the first such failure of a run says on standard error, in one line, why scores are not kept.
bool WriteScoreFile(const char *path, int value);

}  // namespace gazumo
