/* Reading data files through the library's file layer: a text file read whole with FileOpen,
 * FileSeek, FileTell and FileRead, its UTF-8 lines converted to Shift-JIS for drawing; the files
 * of data/ listed with FindFirst, FindNext and FindEnd; a PNG read into memory and made a graph
 * with LoadGraphFromMemory; a run counter kept in "runs.dat", written with FileWriteWhole, which
 * replaces the file in one step. The same calls read from whatever file table the program installs.
 *
 * Run it in a folder holding GAZUMO/ and data/ (the build lays out build/examples/ so).
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zqlib.h>

/* Frames to run: the first argument or ZQ_EXAMPLE_FRAMES ends the program after that many frames
 * (the tests use it); without either it runs until Escape or the window closes. */
static int FrameLimit(int argc, char **argv) {
    const char *text = argc > 1 ? argv[1] : getenv("ZQ_EXAMPLE_FRAMES");
    return text != NULL ? atoi(text) : 0;
}

/* A whole file in a malloc'ed block (NUL added): its size, or -1 when it cannot be read. */
static int ReadWholeFile(const char *path, char **out) {
    const uint32_t file = FileOpen(path, 0, 0, 0);
    if (file == 0) return -1;
    FileSeek(file, 0, 2);  /* to the end, to learn the size */
    const int size = FileTell(file);
    FileSeek(file, 0, 0);
    *out = size >= 0 ? malloc((size_t)size + 1) : NULL;
    const int got = *out != NULL ? (int)FileRead(*out, 1, (size_t)size, file) : -1;
    FileClose(file);
    if (got != size) {
        free(*out);
        return -1;
    }
    (*out)[size] = '\0';
    return size;
}

int main(int argc, char **argv) {
    const int frameLimit = FrameLimit(argc, argv);
    ChangeWindowMode(1);
    SetScreenMode(640, 480, 32, 60);
    SetWindowTitle("data file");
    if (InitLibrary() == -1) {
        fprintf(stderr, "data_file: %s\n", GetStartupError());
        return 1;
    }
    SetDrawTarget(SCREEN_BACK);

    /* The stage file, UTF-8 text: each line but the comments converted once for drawing. */
    char *stage, lines[16][128];
    int lineCount = 0;
    if (ReadWholeFile("data/stage.txt", &stage) == -1) ErrorExit("data/stage.txt could not be read");
    for (char *line = strtok(stage, "\r\n"); line != NULL && lineCount < 16; line = strtok(NULL, "\r\n")) {
        if (line[0] != '#') Utf8ToShiftJis(line, lines[lineCount++], sizeof lines[0]);
    }
    free(stage);

    /* The files in data/, as the file layer sees them ("." and ".." included, skipped here). */
    char listing[8][FILE_PATH_SIZE + 32];
    int fileCount = 0;
    FileInfo info;
    const intptr_t search = FindFirst("data/*", &info);
    if (search != -1) {
        do {
            if (info.name[0] == '.') continue;
            snprintf(listing[fileCount++], sizeof listing[0], "%s  %u bytes%s", info.name, (unsigned)info.sizeLow,
                     info.isDirectory ? " (folder)" : "");
        } while (fileCount < 8 && FindNext(search, &info) == 0);
        FindEnd(search);
    }

    /* A picture held in memory (here read from a file; it could come from anywhere). */
    char *png;
    const int pngSize = ReadWholeFile("GAZUMO/ikenie.png", &png);
    SetTransparentColor(0, 255, 0);
    const int offering = pngSize > 0 ? LoadGraphFromMemory(png, pngSize) : -1;
    free(png);  /* the graph keeps its own pixels */
    if (offering == -1) ErrorExit("the picture in memory could not be decoded");

    /* How many times the program ran here: read back, counted, and written whole again. */
    int32_t runs = 0;
    const uint32_t counter = FileOpen("runs.dat", 0, 0, 0);
    if (counter != 0) {
        FileRead(&runs, sizeof runs, 1, counter);
        FileClose(counter);
    }
    ++runs;
    if (FileWriteWhole("runs.dat", &runs, sizeof runs) != 0)
        fprintf(stderr, "data_file: the run count is not kept: %s\n", strerror(errno));
    char runText[64];
    snprintf(runText, sizeof runText, "runs.dat: run %d", (int)runs);

    const uint32_t white = MakeColor(255, 255, 255), green = MakeColor(120, 255, 120);
    for (int frame = 1; ProcessMessages() == 0 && !IsKeyDown(KEY_ESCAPE); ++frame) {
        ClearDrawTarget();
        DrawStringAt(20, 20, "data/stage.txt:", green, 0);
        for (int i = 0; i < lineCount; ++i) DrawStringAt(40, 44 + 22 * i, lines[i], white, 0);
        DrawStringAt(20, 200, "FindFirst(\"data/*\"):", green, 0);
        for (int i = 0; i < fileCount; ++i) DrawStringAt(40, 224 + 22 * i, listing[i], white, 0);
        DrawStringAt(20, 380, "LoadGraphFromMemory:", green, 0);
        DrawGraphAt(200 + frame % 200, 372, offering, 1);
        DrawStringAt(20, 440, runText, green, 0);
        if (frame == frameLimit && getenv("ZQ_EXAMPLE_SCREENSHOT") != NULL) {
            WriteDrawTargetToFile(getenv("ZQ_EXAMPLE_SCREENSHOT"));
        }
        FlipScreen();
        if (frame == frameLimit) break;
    }
    EndLibrary();
    return 0;
}
