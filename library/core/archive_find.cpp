// Searches of an archive's directories for the find operations: "." and, below the root, "..",
// then the directory's entries in table order, each kept when its name matches the pattern as a
// plain directory's names would (same wildcard rules, case ignored), so a listing is the same
// whether the directory is a folder or an archive.
#include <cstring>
#include <mutex>
#include <string>

#include "core/archive_internal.h"
#include "core/path_resolve.h"
#include "core/timing.h"
#include "platform/sjis.h"
#include "zqlib.h"

namespace zq {

struct ArchiveSearch {
    Archive *archive;
    const uint8_t *directory;
    int64_t next;  // kDotEntry, kDotDotEntry, or the index of the next entry
    char pattern[3 * kFilePathSize];  // UTF-8
};

namespace {

constexpr int64_t kDotEntry = -2;
constexpr int64_t kDotDotEntry = -1;
// Seconds from the FILETIME epoch (1601) to the Unix epoch, and FILETIME ticks per second.
constexpr int64_t kFileTimeEpochOffset = 11644473600;
constexpr int64_t kFileTimeTicksPerSecond = 10000000;

bool Matches(const ArchiveSearch *search, const char *sjisName) {
    char utf8[3 * kFilePathSize];
    SjisToUtf8(sjisName, utf8, sizeof utf8);
    return NameMatchesPattern(utf8, search->pattern);
}

void FillPseudo(const char *name, FileInfo *out) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    std::strcpy(out->name, name);
    out->isDirectory = 1;
}

void FillDate(const uint8_t *fileTime, DateRecord *out) {
    const auto ticks = static_cast<int64_t>(LoadLe64(fileTime) & INT64_MAX);
    DateFromTime(ticks / kFileTimeTicksPerSecond - kFileTimeEpochOffset, out);
}

void FillEntry(const uint8_t *entry, const char *storedName, FileInfo *out) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    std::strncpy(out->name, storedName, sizeof out->name - 1);
    out->isDirectory = IsDirectoryEntry(entry) ? 1 : 0;
    out->sizeLow = out->isDirectory ? 0 : LoadLe32(entry + kEntryDataSize);
    FillDate(entry + kEntryCreated, &out->created);
    FillDate(entry + kEntryWritten, &out->lastWritten);
}

// Moves to the next match and reports it; false when none is left.
bool NextMatch(ArchiveSearch *s, FileInfo *out) {
    const Archive *a = s->archive;
    if (s->next == kDotEntry) {
        s->next = kDotDotEntry;
        if (Matches(s, ".")) {
            FillPseudo(".", out);
            return true;
        }
    }
    if (s->next == kDotDotEntry) {
        s->next = 0;
        if (s->directory != a->rootDirectory && Matches(s, "..")) {
            FillPseudo("..", out);
            return true;
        }
    }
    const uint32_t count = EntryCountOf(s->directory);
    while (s->next < count) {
        const uint8_t *entry = EntryOf(a, s->directory, static_cast<uint32_t>(s->next));
        if (entry == nullptr) return false;
        s->next += 1;
        const uint8_t *name = NameRecordOf(a, entry);
        if (name == nullptr || !Matches(s, StoredNameIn(name))) continue;
        FillEntry(entry, StoredNameIn(name), out);
        return true;
    }
    return false;
}

}  // namespace

ArchiveSearch *ArchiveFindFirst(int archiveSlot, const char *pattern, FileInfo *out) {
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    Archive *a = ArchiveInSlot(archiveSlot);
    if (a == nullptr || pattern == nullptr) return nullptr;
    const size_t separator = LastPathSeparator(pattern);
    const char *namePart = separator == std::string::npos ? pattern : pattern + separator + 1;
    if (namePart[0] == '\0') return nullptr;
    const uint8_t *directory = a->rootDirectory;
    if (separator != std::string::npos) {
        DirectoryWalk walk;
        WalkArchiveDirectories(a, std::string(pattern, separator + 1).c_str(), &walk);
        if (!walk.complete) return nullptr;
        directory = walk.directory;
    }
    auto *search = static_cast<ArchiveSearch *>(TrackedAllocZero(static_cast<int>(sizeof(ArchiveSearch)), "", 0));
    if (search == nullptr) return nullptr;
    search->archive = a;
    search->directory = directory;
    search->next = kDotEntry;
    SjisToUtf8(namePart, search->pattern, sizeof search->pattern);
    if (!NextMatch(search, out)) {
        TrackedFree(search);
        return nullptr;
    }
    return search;
}

int ArchiveFindNext(ArchiveSearch *search, FileInfo *out) {
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    return search != nullptr && NextMatch(search, out) ? 0 : -1;
}

void ArchiveFindEnd(ArchiveSearch *search) {
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    TrackedFree(search);
}

}  // namespace zq
