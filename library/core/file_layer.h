// The file access layer as the life cycle sees it (installed at start-up, ended at shutdown), and
// what its default table asks of the archive layer.
#pragma once

#include <cstdint>

#include "core/file_stream.h"

namespace zq {

// Closes the archives no open file uses and forgets the archive found last.
void ResetArchives();
void InstallDefaultFileOperations();
void EndFileLayer();

// True when a file in the same folder as an open plain file of the default table surely does not
// exist: no archive stood in for that folder's path when the open file was opened, and the folder
// holds no entry of the name (ignoring case). Spares a companion file's lookups (the archive probe
// of every ancestor folder, the case-insensitive fallback) when it is not there. False when that
// cannot be told at once.
bool FileBesideKnownMissing(uint32_t opened, const char *openedPath, const char *path);

// Where the archive layer places a path: the archive's slot and the path inside the archive.
struct ArchivePathResolution {
    int32_t archiveSlot;
    char pathInArchive[kFilePathSize];
};

// True when the path runs through an archive standing in for one of its directories; a true answer
// holds one reference on that archive (the archive layer answers this).
bool ResolveArchivePath(const char *path, ArchivePathResolution *out);

// The default table's find operations (file_find.cpp).
intptr_t DefaultFindFirst(const char *pattern, FileInfo *out);
int DefaultFindNext(intptr_t search, FileInfo *out);
int DefaultFindEnd(intptr_t search);

}  // namespace zq
