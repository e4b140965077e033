// The archive layer as the file access layer sees it: a path that runs through an archive file
// (DIR.ZQR standing in for the directory DIR) is resolved to the archive and the path inside it;
// entries of an archive open as streams held by the caller; directories of an archive are
// searched for the find operations. Open archives live in a table of 512, each with a reference
// count, and are closed by a purge (at shutdown, or when the table is full).
//
// Path resolution and archive open/close are in archive.cpp, entry streams in
// archive_entry.cpp, searches in archive_find.cpp, the format itself in archive_format.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/file_stream.h"

namespace zq {

struct Archive;

constexpr int kArchiveTableSize = 512;

// One opened entry of an archive; the file layer holds it by value in its open-file slot.
struct ArchiveEntryStream {
    Archive *archive;
    const uint8_t *entry;   // the entry's record in the archive's head block
    uint8_t *data;          // the whole uncompressed data of a compressed entry, else null
    uint8_t *transfer;      // the compressed block while its no-wait read is pending
    int32_t dataSize;
    int32_t endFlag;
    int32_t position;
    int32_t noWait;
    int32_t pending;        // 0 none, 1 compressed block read pending, 2 stored data read pending
    int64_t pendingOffset;  // file offset of the pending read
    uint8_t *pendingDestination;
    int32_t pendingLength;
};

// Settings: the archive extension (without the dot, default "ZQR") and the key string (default
// none). Null restores the default. They apply to archives opened afterwards.
void SetArchiveExtension(const char *extension);
void SetArchiveKeyString(const char *keyString);

// Entry streams. Open: 0, or -1 when the path names no file of the archive (a directory is not a
// file) or the entry's data is not wholly inside the archive. Read delivers whole elements only,
// as plain files do, and returns their count.
int OpenArchiveEntry(ArchiveEntryStream *stream, int archiveSlot, const char *pathInArchive, int noWait);
size_t ArchiveEntryRead(ArchiveEntryStream *stream, void *buffer, size_t elementSize, size_t count);
int ArchiveEntrySeek(ArchiveEntryStream *stream, int32_t offset, int origin);  // 0, or -1 for a bad origin
int32_t ArchiveEntryTell(ArchiveEntryStream *stream);
int ArchiveEntryEof(ArchiveEntryStream *stream);       // -1 once a read hit the end, else 0
int ArchiveEntryIdleCheck(ArchiveEntryStream *stream);  // 1 when no read is pending
int ArchiveEntryClose(ArchiveEntryStream *stream);

// Drops one reference on an archive (never below 0); the archive stays open until a purge.
void ReleaseArchive(int archiveSlot);
// Closes every archive whose reference count is 0.
void PurgeArchives();

// An archive over a memory image (unscrambled in place; closing the archive scrambles it back, so
// the caller gets its bytes back). Returns the archive's slot holding one reference, or -1.
// Release the reference and purge to close it.
int OpenMemoryArchive(void *image, int32_t size, const char *keyString);

// A search of one directory of an archive: `pattern` is the path inside the archive, its last
// component holding '*' and '?'. Null when nothing matches.
struct ArchiveSearch;
ArchiveSearch *ArchiveFindFirst(int archiveSlot, const char *pattern, FileInfo *out);
int ArchiveFindNext(ArchiveSearch *search, FileInfo *out);  // 0, or -1 when no further match
void ArchiveFindEnd(ArchiveSearch *search);

// For tests: how many places the resolver looked for an archive file, and how many archives are
// open.
uint32_t ArchiveProbeCount();
int OpenArchiveCount();

}  // namespace zq
