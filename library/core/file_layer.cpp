// The default file table: 512 open-file slots whose handles are 0xF0000000 | slot, each reading a
// plain file or an entry of an archive that stands in for a directory; the current table that
// every loader goes through, replaceable slot by slot; FileStreamOps over it; the directory
// operations; and the layer's part in start-up and shutdown.
//
// The current table starts out as the default one, so the operations work before InitLibrary.
// The slot table is guarded by a lock of its own although the library calls it from the main
// thread only: tests and decoders may open files from other threads.
#include "core/file_layer.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "core/archive.h"
#include "core/file_stream.h"
#include "core/log.h"
#include "core/path_resolve.h"
#include "core/plain_file_stream.h"
#include "platform/sjis.h"
#include "zqlib.h"

namespace zq {
namespace {

constexpr uint32_t kSlotMask = 0x0FFFFFFFu;
constexpr int kDefaultDirectorySize = 256;

// One open file of the default table.
struct OpenFileSlot {
    int32_t isArchive;
    PlainFileStream *plain;
    int32_t archiveIndex;
    ArchiveEntryStream entry;
};

struct DefaultTableState {
    OpenFileSlot *slots[kOpenFileSlots] = {};
    int openCount = 0;
    std::mutex lock;
};

DefaultTableState &TableState() {
    static DefaultTableState state;
    return state;
}

// The slot a handle names, or null for a handle that is not one of ours or an empty slot.
OpenFileSlot *SlotOf(uint32_t handle) {
    if ((handle & ~kSlotMask) != kStreamHandleTag) return nullptr;
    const uint32_t slot = handle & kSlotMask;
    if (slot >= static_cast<uint32_t>(kOpenFileSlots)) return nullptr;
    DefaultTableState &t = TableState();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.slots[slot];
}

uint32_t DefaultOpen(const char *path, int useCache, int, int noWait) {
    if (path == nullptr) return 0;
    DefaultTableState &t = TableState();
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.openCount >= kOpenFileSlots) {
        LogText("同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    int slot = 0;
    while (t.slots[slot] != nullptr) ++slot;
    auto *record = static_cast<OpenFileSlot *>(TrackedAllocZero(static_cast<int>(sizeof(OpenFileSlot)), "", 0));
    if (record == nullptr) {
        LogText("ファイルの情報を格納するメモリの確保に失敗しました\n");
        return 0;
    }
    ArchivePathResolution inArchive;
    if (ResolveArchivePath(path, &inArchive)) {
        // Inside an archive there is no falling back to a plain file: a missing entry fails.
        if (OpenArchiveEntry(&record->entry, inArchive.archiveSlot, inArchive.pathInArchive, noWait) != 0) {
            ReleaseArchive(inArchive.archiveSlot);
            TrackedFree(record);
            return 0;
        }
        record->isArchive = 1;
        record->archiveIndex = inArchive.archiveSlot;
    } else if ((record->plain = OpenPlainFileStream(path, useCache, noWait)) == nullptr) {
        TrackedFree(record);
        return 0;
    }
    t.slots[slot] = record;
    t.openCount += 1;
    return kStreamHandleTag | static_cast<uint32_t>(slot);
}

int DefaultClose(uint32_t handle) {
    if ((handle & ~kSlotMask) != kStreamHandleTag || (handle & kSlotMask) >= static_cast<uint32_t>(kOpenFileSlots)) return -1;
    DefaultTableState &t = TableState();
    OpenFileSlot *record;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        record = t.slots[handle & kSlotMask];
        if (record == nullptr) return -1;
        t.slots[handle & kSlotMask] = nullptr;
        t.openCount -= 1;
    }
    if (record->isArchive) {
        ArchiveEntryClose(&record->entry);
        ReleaseArchive(record->archiveIndex);
    } else {
        ClosePlainFileStream(record->plain);
    }
    TrackedFree(record);
    return 0;
}

int32_t DefaultTell(uint32_t handle) {
    OpenFileSlot *s = SlotOf(handle);
    if (s == nullptr) return -1;
    return s->isArchive ? ArchiveEntryTell(&s->entry) : PlainFileStreamTell(s->plain);
}

int DefaultSeek(uint32_t handle, int32_t offset, int origin) {
    OpenFileSlot *s = SlotOf(handle);
    if (s == nullptr) return -1;
    return s->isArchive ? ArchiveEntrySeek(&s->entry, offset, origin) : PlainFileStreamSeek(s->plain, offset, origin);
}

// Nothing is read through an empty slot or a foreign handle: 0 elements, as callers count what
// they received.
size_t DefaultRead(void *buffer, size_t elementSize, size_t count, uint32_t handle) {
    OpenFileSlot *s = SlotOf(handle);
    if (s == nullptr) return 0;
    return s->isArchive ? ArchiveEntryRead(&s->entry, buffer, elementSize, count)
                        : PlainFileStreamRead(buffer, elementSize, count, s->plain);
}

int DefaultEof(uint32_t handle) {
    OpenFileSlot *s = SlotOf(handle);
    if (s == nullptr) return -1;
    return s->isArchive ? ArchiveEntryEof(&s->entry) : PlainFileStreamEof(s->plain);
}

int DefaultIdleCheck(uint32_t handle) {
    OpenFileSlot *s = SlotOf(handle);
    if (s == nullptr) return -1;
    return s->isArchive ? ArchiveEntryIdleCheck(&s->entry) : PlainFileStreamIdleCheck(s->plain);
}

int DefaultSetDir(const char *path) {
    if (path == nullptr) return -1;
    if (chdir(FileSystemPath(path).c_str()) == 0) return 0;
    if (errno != ENOENT && errno != ENOTDIR) return -1;
    return chdir(ResolveFilePath(path).c_str()) == 0 ? 0 : -1;
}

// The current directory in Shift-JIS; a directory longer than 256 characters gives "" and -1.
int DefaultGetDir(char *buffer) {
    if (buffer == nullptr) return -1;
    buffer[0] = '\0';
    char utf8[PATH_MAX];
    if (getcwd(utf8, sizeof utf8) == nullptr) return -1;
    char sjis[PATH_MAX];
    Utf8ToSjis(utf8, sjis, sizeof sjis);
    if (std::strlen(sjis) > static_cast<size_t>(kDefaultDirectorySize)) return -1;
    std::strcpy(buffer, sjis);
    return 0;
}

constexpr FileStreamTable kDefaultFileStreamTable = {
    DefaultOpen,   DefaultClose,  DefaultTell,      DefaultSeek,      DefaultRead,     DefaultEof,
    DefaultIdleCheck, DefaultSetDir, DefaultGetDir, DefaultFindFirst, DefaultFindNext, DefaultFindEnd,
};

FileStreamTable g_currentTable = kDefaultFileStreamTable;

uint32_t HandleOf(void *data) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)); }

int32_t FileOpsTell(void *data) { return FileTell(HandleOf(data)); }
int FileOpsSeek(void *data, int32_t offset, int origin) { return FileSeek(HandleOf(data), offset, origin); }
size_t FileOpsRead(void *buffer, size_t elementSize, size_t count, void *data) {
    return FileRead(buffer, elementSize, count, HandleOf(data));
}
int FileOpsEof(void *data) { return FileEof(HandleOf(data)); }
int FileOpsIdleCheck(void *data) { return FileIdleCheck(HandleOf(data)); }
int FileOpsClose(void *data) { return FileClose(HandleOf(data)); }

constexpr StreamOps kFileStreamOps = {FileOpsTell, FileOpsSeek, FileOpsRead, FileOpsEof, FileOpsIdleCheck, FileOpsClose};

}  // namespace

void InstallDefaultFileOperations() { SetFileStreamTable(nullptr); }

// Open streams belong to their callers and stay open, and so do the archives they read from;
// archives that no open file uses are closed.
void EndFileLayer() { PurgeArchives(); }

const FileStreamTable &CurrentFileStreamTable() { return g_currentTable; }

bool FileBesideKnownMissing(uint32_t opened, const char *openedPath, const char *path) {
    if (g_currentTable.Open != DefaultOpen || openedPath == nullptr || path == nullptr) return false;
    const size_t folderEnd = LastPathSeparator(openedPath);
    if (folderEnd != LastPathSeparator(path) ||
        (folderEnd != std::string::npos && std::strncmp(openedPath, path, folderEnd) != 0)) {
        return false;
    }
    const OpenFileSlot *slot = SlotOf(opened);
    if (slot == nullptr || slot->isArchive) return false;
    return FileKnownMissing(path);
}

}  // namespace zq

using namespace zq;

extern "C" int SetFileStreamTable(const FileStreamTable *table) {
    g_currentTable = table != nullptr ? *table : kDefaultFileStreamTable;
    return 0;
}

extern "C" int GetFileStreamTable(FileStreamTable *out) {
    if (out == nullptr) return -1;
    *out = g_currentTable;
    return 0;
}

extern "C" const StreamOps *GetFileStreamOps(void) { return &kFileStreamOps; }

extern "C" uint32_t FileOpen(const char *path, int useCache, int unused, int noWait) {
    return g_currentTable.Open != nullptr ? g_currentTable.Open(path, useCache, unused, noWait) : 0;
}

extern "C" int FileClose(uint32_t handle) { return g_currentTable.Close != nullptr ? g_currentTable.Close(handle) : -1; }

extern "C" int32_t FileTell(uint32_t handle) { return g_currentTable.Tell != nullptr ? g_currentTable.Tell(handle) : -1; }

extern "C" int FileSeek(uint32_t handle, int32_t offset, int origin) {
    return g_currentTable.Seek != nullptr ? g_currentTable.Seek(handle, offset, origin) : -1;
}

extern "C" size_t FileRead(void *buffer, size_t elementSize, size_t count, uint32_t handle) {
    return g_currentTable.Read != nullptr ? g_currentTable.Read(buffer, elementSize, count, handle) : 0;
}

extern "C" int FileEof(uint32_t handle) { return g_currentTable.Eof != nullptr ? g_currentTable.Eof(handle) : -1; }

extern "C" int FileIdleCheck(uint32_t handle) { return g_currentTable.IdleCheck != nullptr ? g_currentTable.IdleCheck(handle) : -1; }

extern "C" int FileSetDir(const char *path) { return g_currentTable.SetDir != nullptr ? g_currentTable.SetDir(path) : -1; }

extern "C" int FileGetDir(char *buffer) { return g_currentTable.GetDir != nullptr ? g_currentTable.GetDir(buffer) : -1; }

extern "C" intptr_t FindFirst(const char *pattern, FileInfo *out) {
    return g_currentTable.FindFirst != nullptr ? g_currentTable.FindFirst(pattern, out) : -1;
}

extern "C" int FindNext(intptr_t search, FileInfo *out) {
    return g_currentTable.FindNext != nullptr ? g_currentTable.FindNext(search, out) : -1;
}

extern "C" int FindEnd(intptr_t search) { return g_currentTable.FindEnd != nullptr ? g_currentTable.FindEnd(search) : -1; }
