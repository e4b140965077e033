// What the archive layer's own files share about one opened archive: its header, its head block
// (every record in it is bounds-checked where it is used), its key,
// and the file or memory image its bytes come from. Nothing outside archive*.cpp includes this.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/archive.h"
#include "core/archive_format.h"

namespace zq {

struct PlainFileStream;

struct Archive {
    uint16_t version;
    uint32_t dataStart;
    uint32_t headSize;
    uint32_t entrySize;            // 40 or 44 bytes by version
    PlainFileStream *file;         // null in memory mode
    int64_t fileSize;              // the archive file's or the image's size
    uint8_t *head;                 // the whole head block, unscrambled; the name table starts it
    const uint8_t *fileTable;
    const uint8_t *rootDirectory;  // the first record of the directory table
    uint8_t key[kArchiveKeySize];
    int memoryMode;
    uint8_t *image;                // memory mode: the caller's image, unscrambled while open
};

// Serialises every use of the archive table and of archive files: the library calls the file
// layer from its main thread, but tests and decoders may use it from others.
std::recursive_mutex &ArchiveLock();

// The archive in a table slot, or null.
Archive *ArchiveInSlot(int slot);

// Reads `size` bytes at `offset` of the archive file (issued, waited for, unscrambled). False when
// the range is not inside the file.
bool ReadArchiveBytes(Archive *archive, int64_t offset, void *destination, int32_t size);

// Looks a path up inside an archive: the entry record of the file it names, or null (also for a
// directory).
const uint8_t *LookUpArchiveEntry(const Archive *archive, const char *path);

// Where a directory change along a path inside an archive ended.
struct DirectoryWalk {
    const uint8_t *directory;  // the directory reached: the target, or the deepest one on the way
    bool complete;             // the whole path named directories
    const char *failedAt;      // else: the component that matched no directory
    NameQuery failed;          // and its query
};

// Walks `path` from the root: "." stays, ".." goes up (failing at the root), an empty component
// (a leading separator) goes to the root, any other component must name a directory of the
// directory reached so far. A trailing separator is allowed.
void WalkArchiveDirectories(const Archive *archive, const char *path, DirectoryWalk *walk);

// Checked access to the head block: each answers null when the record would reach past the
// block, so a corrupt archive is read as far as it is valid. Stored names always end inside the
// block (it carries one NUL byte more than the archive holds).
const uint8_t *DirectoryAt(const Archive *archive, uint32_t offset);
const uint8_t *EntryOf(const Archive *archive, const uint8_t *directory, uint32_t index);
const uint8_t *NameRecordOf(const Archive *archive, const uint8_t *entry);
inline uint32_t EntryCountOf(const uint8_t *directory) { return LoadLe32(directory + kDirectoryEntryCount); }
inline bool IsDirectoryEntry(const uint8_t *entry) {
    return (LoadLe32(entry + kEntryAttributes) & kArchiveAttributeDirectory) != 0;
}
inline const char *StoredNameIn(const uint8_t *nameRecord) {
    return reinterpret_cast<const char *>(nameRecord + 4 + 4 * static_cast<size_t>(LoadLe16(nameRecord)));
}

}  // namespace zq
