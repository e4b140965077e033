// Graphs from image files: whole pictures and pictures cut into cells, each remembering its file so
// that the graphs can be rebuilt from their files after the display device was lost. Files are
// read and decoded by the image decoders; this build plays no movies, so a file that is no image
// fails to load.
#include <cstdio>
#include <cstring>

#include "core/file_layer.h"
#include "core/file_stream.h"
#include "core/handles.h"
#include "core/log.h"
#include "core/window.h"
#include "graphics/decode_image.h"
#include "graphics/graph.h"
#include "graphics/screen.h"
#include "zqlib.h"

namespace zq {
namespace {

constexpr int kLogFormatSize = 512;
constexpr const char *kLoadFailedLine = "右記のグラフィックファイルのロードに失敗しました：%s \n";

// The path is Shift-JIS already: only the format is converted, then the line is written as it is.
void LogWithPath(const char *utf8Format, const char *path) {
    char format[kLogFormatSize];
    Utf8ToShiftJis(utf8Format, format, sizeof format);
    WriteLogLine(format, path);
}

// The image files' pixels: the picture, and its alpha picture when one was found beside it.
struct LoadedImages {
    StandardImage image = {};
    StandardImage alpha = {};
    bool loaded = false;
    bool hasAlpha = false;

    bool Load(const char *path, int mirror) {
        Release();
        const int result = LoadImageWithAlpha(path, nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, mirror);
        loaded = result >= 0;
        hasAlpha = result == 0;
        return loaded;
    }
    // The same from the files' bytes (alpha null: there is no alpha file).
    bool Load(const uint8_t *file, int fileSize, const uint8_t *alphaBytes, int alphaSize) {
        Release();
        const int result = LoadImageWithAlpha(nullptr, file, fileSize, 1, alphaBytes, alphaSize,
                                              alphaBytes != nullptr ? 1 : 2, &image, &alpha, 0);
        loaded = result >= 0;
        hasAlpha = result == 0;
        return loaded;
    }
    StandardImage *Alpha() { return hasAlpha ? &alpha : nullptr; }
    void Release() {
        if (loaded) ReleaseImage(&image);
        if (hasAlpha) ReleaseImage(&alpha);
        loaded = hasAlpha = false;
    }
};

// Files up to this size are read whole, so that their bytes can be compared with earlier loads'
// and their pictures shared; larger ones are decoded as they are read.
constexpr int kShareableFileSize = 256 * 1024;

// A whole file's bytes through the file layer.
struct WholeFile {
    enum Outcome { Missing, TooLarge, Read };
    uint8_t *bytes = nullptr;
    int size = 0;
    bool besideMissing = false;  // the file `beside` given to Load is surely not there

    Outcome Load(const char *path, const char *beside = nullptr) {
        const uint32_t file = FileOpen(path, 0, 1, 0);
        if (file == 0) return Missing;
        besideMissing = beside != nullptr && FileBesideKnownMissing(file, path, beside);
        Outcome outcome = TooLarge;
        int32_t length = -1;
        if (FileSeek(file, 0, SEEK_END) == 0) length = FileTell(file);
        if (length >= 0 && length <= kShareableFileSize && FileSeek(file, 0, SEEK_SET) == 0) {
            bytes = static_cast<uint8_t *>(TrackedAlloc(length > 0 ? length : 1, "", 0));
            if (bytes != nullptr && FileRead(bytes, 1, size_t(length), file) == size_t(length)) {
                size = length;
                outcome = Read;
            }
        }
        FileClose(file);
        if (outcome != Read) Release();
        return outcome;
    }
    void Release() {
        TrackedFree(bytes);
        bytes = nullptr;
        size = 0;
    }
    ~WholeFile() { Release(); }
};

// A graph from a picture file read whole, sharing the store of an earlier load of the same bytes
// when there is one. -1 (logged) for bytes that are no image; -2 when the file must be read as a
// stream instead (too large, or unreadable as a whole).
int LoadWholeGraphFile(const char *path) {
    WholeFile file, alpha;
    char alphaPath[kFilePathSize];
    const bool alphaNamed = MakeAlphaPath(path, alphaPath);
    if (file.Load(path, alphaNamed ? alphaPath : nullptr) != WholeFile::Read) return -2;
    if (alphaNamed && !file.besideMissing) {
        const WholeFile::Outcome outcome = alpha.Load(alphaPath);
        if (outcome == WholeFile::TooLarge) return -2;
    }
    const uint8_t *alphaBytes = alpha.bytes;
    int handle = ShareLoadedGraph(file.bytes, file.size, alphaBytes, alpha.size);
    if (handle == -1) {
        LoadedImages images;
        if (!images.Load(file.bytes, file.size, alphaBytes, alpha.size)) {
            // Not an image: it could only be a movie, and this build opens none.
            LogWithPath(kLoadFailedLine, path);
            return -1;
        }
        handle = MakeGraphFromImage(&images.image, images.Alpha());
        images.Release();
        if (handle == -1) {
            LogWithPath(kLoadFailedLine, path);
            return -1;
        }
        OfferLoadedGraph(handle, file.bytes, file.size, alphaBytes, alpha.size);
    }
    SetGraphRestoreSource(handle, path, -1);
    return handle;
}

}  // namespace

int ReloadAllGraphs() {
    LogText("グラフィックを復帰します\n");
    LoadedImages files;
    const RestoreSource *current = nullptr;
    int currentReverse = 0;
    bool currentFailed = false;
    const int top = HandleHighWaterMark(HandleKind::Graph);
    for (int slot = 0; slot < top; ++slot) {
        auto *graph = static_cast<GraphRecord *>(HandleRecordAt(HandleKind::Graph, slot));
        if (graph == nullptr || graph->restoreSource == nullptr) continue;
        // A picture still sharing its file's store holds that file's pixels, never written since:
        // its textures are made again from them, and reloading would only copy the store.
        if (graph->picture != nullptr && graph->picture->filePixels != nullptr) continue;
        // Cells of one sheet sit in consecutive slots: their file is read once.
        const bool same = current != nullptr && currentReverse == graph->reverse &&
                          std::strcmp(current->path, graph->restoreSource->path) == 0;
        if (!same) {
            current = graph->restoreSource;
            currentReverse = graph->reverse;
            currentFailed = !files.Load(current->path, graph->reverse);
        }
        if (currentFailed) continue;
        UploadImageToGraph(graph->handle, &files.image, files.Alpha(), graph->sourceX, graph->sourceY, graph->width,
                           graph->height, 0, 0);
    }
    files.Release();
    return 0;
}

}  // namespace zq

using namespace zq;

extern "C" int LoadGraphFile(const char *path, int flag) {
    (void)flag;
    if (!AreGraphicsUp() || path == nullptr) return -1;
    WaitWhileInactive();
    const int whole = LoadWholeGraphFile(path);
    if (whole != -2) return whole;
    LoadedImages files;
    if (files.Load(path, 0)) {
        const int handle = MakeGraphFromImage(&files.image, files.Alpha());
        if (handle != -1) SetGraphRestoreSource(handle, path, -1);
        files.Release();
        if (handle == -1) LogWithPath(kLoadFailedLine, path);
        return handle;
    }
    const uint32_t file = FileOpen(path, 0, 1, 0);
    if (file == 0) {
        LogWithPath("グラフィックファイル %s がありません", path);
        return -1;
    }
    FileClose(file);
    // Not an image: it could only be a movie, and this build opens none.
    LogWithPath(kLoadFailedLine, path);
    return -1;
}

extern "C" int LoadGraphFromMemory(const void *data, int size) {
    if (!AreGraphicsUp() || data == nullptr || size <= 0) return -1;
    StandardImage image = {};
    if (LoadImage(nullptr, data, size, 1, 0, &image) != 0) {
        LogWithPath(kLoadFailedLine, "(memory)");
        return -1;
    }
    const int handle = MakeGraphFromImage(&image, nullptr);
    ReleaseImage(&image);
    if (handle == -1) LogWithPath(kLoadFailedLine, "(memory)");
    return handle;
}

extern "C" int LoadDividedGraphFile(const char *path, int cellCount, int cellsAcross, int cellsDown, int cellWidth,
                                    int cellHeight, int *handles, int flag) {
    (void)flag;
    if (!AreGraphicsUp() || path == nullptr || handles == nullptr) return -1;
    WaitWhileInactive();
    LoadedImages files;
    if (!files.Load(path, 0)) {
        LogWithPath("右記のグラフィックファイルのロードに失敗しました：%s", path);
        return -1;
    }
    const int result = CreateDivGraphFromGraphImage(&files.image, files.Alpha(), cellCount, cellsAcross, cellsDown,
                                                    cellWidth, cellHeight, handles, 0);
    if (result == 0) {
        for (int i = 0; i < cellCount; ++i) {
            if (handles[i] != -1) SetGraphRestoreSource(handles[i], path, -1);
        }
    }
    files.Release();
    return result;
}
