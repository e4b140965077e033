// Pixel stores shared between loads of one file: a program that loads the same picture file for
// each of many handles gets one decode, one store, one skip table and one premultiplied copy.
// A later load shares an earlier one's store only when the file's bytes (and its alpha companion's)
// are the same byte for byte and the making settings that shape a picture are too, so a file
// changed between loads gives a picture of its own. Each load keeps a picture of its own (its
// cells, textures and restore source stay apart); only the store is shared, and a picture takes a
// copy of it before anything writes into it, so what one handle draws never shows through another.
#include <cstring>

#include "core/handles.h"
#include "core/log.h"
#include "graphics/graph.h"
#include "zqlib.h"

namespace zq {

// The store of a loaded picture and what it was made from.
struct FilePixels {
    FilePixels *next;
    int pictures;                    // pictures whose image is this store
    MEMIMG image;                    // the whole store, holding a reference on it
    GraphCreationSettings settings;
    uint32_t transparentColor;
    uint32_t generation;
    int fileSize, alphaSize;
    int hasAlpha;                    // whether there was an alpha file at all (it may be empty)
    uint8_t *bytes;                  // the file's bytes, then the alpha file's
};

namespace {

FilePixels *&FirstFilePixels() {
    static FilePixels *first = nullptr;
    return first;
}

bool SameBytes(const FilePixels &entry, const uint8_t *file, int fileSize, const uint8_t *alpha, int alphaSize) {
    if (entry.fileSize != fileSize || entry.hasAlpha != (alpha != nullptr) || entry.alphaSize != alphaSize) return false;
    if (std::memcmp(entry.bytes, file, size_t(fileSize)) != 0) return false;
    return alphaSize == 0 || std::memcmp(entry.bytes + fileSize, alpha, size_t(alphaSize)) == 0;
}

// Whether a picture made now from the same image would be made as the entry's was.
bool SameMaking(const FilePixels &entry) {
    const GraphMakingSettings making = GetGraphMakingSettings();
    return entry.settings.colorDepth == NewPictureDepth() && entry.settings.drawable == making.newGraphDrawable &&
           entry.settings.blend == making.newGraphBlend && entry.transparentColor == making.transparentColor;
}

void Unlink(FilePixels *entry) {
    for (FilePixels **link = &FirstFilePixels(); *link != nullptr; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            return;
        }
    }
}

void FreeEntry(FilePixels *entry) {
    Unlink(entry);
    ReleaseMemImg(&entry->image);
    TrackedFree(entry->bytes);
    TrackedFree(entry);
}

}  // namespace

int ShareLoadedGraph(const uint8_t *file, int fileSize, const uint8_t *alpha, int alphaSize) {
    FilePixels *entry = FirstFilePixels();
    while (entry != nullptr && !(SameBytes(*entry, file, fileSize, alpha, alphaSize) && SameMaking(*entry))) {
        entry = entry->next;
    }
    if (entry == nullptr) return -1;
    auto *picture = static_cast<GraphPicture *>(TrackedAllocZero(sizeof(GraphPicture), "", 0));
    if (picture == nullptr) return -1;
    picture->refCount = 1;
    picture->renderer = GraphRenderer::Software;
    picture->settings = entry->settings;
    picture->transparentColor = entry->transparentColor;
    picture->width = entry->image.width;
    picture->height = entry->image.height;
    picture->generation = entry->generation;
    MakeSubMemImg(&picture->image, &entry->image, 0, 0, picture->width, picture->height);
    picture->filePixels = entry;
    ++entry->pictures;

    const int handle = AllocateGraphHandle(sizeof(GraphRecord));
    GraphRecord &graph = *GraphFromHandle(handle);
    graph.movieHandle = -1;
    graph.picture = picture;
    graph.width = picture->width;
    graph.height = picture->height;
    BindGraphView(graph);
    return handle;
}

void OfferLoadedGraph(int handle, const uint8_t *file, int fileSize, const uint8_t *alpha, int alphaSize) {
    const GraphRecord *graph = GraphFromHandle(handle);
    if (graph == nullptr || graph->picture == nullptr) return;
    GraphPicture &picture = *graph->picture;
    // A drawable picture is written into by design; a cell shares its picture with its sheet.
    if (picture.filePixels != nullptr || picture.refCount != 1 || picture.settings.drawable ||
        picture.renderer != GraphRenderer::Software || !MemImgIsValid(&picture.image) ||
        picture.image.base->userBuffer || graph->width != picture.width || graph->height != picture.height) {
        return;
    }
    auto *entry = static_cast<FilePixels *>(TrackedAllocZero(sizeof(FilePixels), "", 0));
    if (entry == nullptr) return;
    entry->bytes = static_cast<uint8_t *>(TrackedAlloc(fileSize + alphaSize > 0 ? fileSize + alphaSize : 1, "", 0));
    if (entry->bytes == nullptr) {
        TrackedFree(entry);
        return;
    }
    std::memcpy(entry->bytes, file, size_t(fileSize));
    if (alphaSize > 0) std::memcpy(entry->bytes + fileSize, alpha, size_t(alphaSize));
    entry->fileSize = fileSize;
    entry->alphaSize = alphaSize;
    entry->hasAlpha = alpha != nullptr;
    entry->settings = picture.settings;
    entry->transparentColor = picture.transparentColor;
    entry->generation = picture.generation;
    MakeSubMemImg(&entry->image, &picture.image, 0, 0, picture.width, picture.height);
    entry->pictures = 1;
    picture.filePixels = entry;
    entry->next = FirstFilePixels();
    FirstFilePixels() = entry;
}

void LeaveFilePixels(GraphPicture &picture) {
    FilePixels *entry = picture.filePixels;
    if (entry == nullptr) return;
    picture.filePixels = nullptr;
    if (--entry->pictures == 0) FreeEntry(entry);
}

bool OwnPicturePixels(GraphPicture &picture) {
    FilePixels *entry = picture.filePixels;
    if (entry == nullptr) return true;
    if (entry->pictures == 1) {
        // The only user writes in place; the store no longer holds the file's picture.
        LeaveFilePixels(picture);
        return true;
    }
    MEMIMG copy = {};
    if (DuplicateMemImg(&copy, &picture.image) != 0) {
        LogText("グラフィックの画像データ複製用メモリの確保に失敗しました\n");
        return false;
    }
    LeaveFilePixels(picture);
    ReleaseMemImg(&picture.image);
    picture.image = copy;
    // Every graph cut from this picture views the new store.
    const int top = HandleHighWaterMark(HandleKind::Graph);
    for (int slot = 0; slot < top; ++slot) {
        auto *graph = static_cast<GraphRecord *>(HandleRecordAt(HandleKind::Graph, slot));
        if (graph != nullptr && graph->picture == &picture) BindGraphView(*graph);
    }
    return true;
}

}  // namespace zq
