// The archive table and path resolution. A path is made absolute (the current directory in front,
// "." and ".." folded), then its directory prefixes are tried from the root down as archives
// ("/A/B/C.BMP" tries "/A.ZQR", then "/A/B.ZQR"); the first that opens serves the rest of the
// path. The archive found last is remembered, so further paths under it need no probing. Open
// archives stay in a table of 512 with reference counts until a purge closes the unused ones.
//
// Paths are compared ignoring the case of ASCII letters (Shift-JIS pairs compared as they are), as
// the plain files they stand in for are looked up; archive files are opened under their written
// case first and found ignoring case otherwise.
#include "core/archive.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include "core/archive_internal.h"
#include "core/path_resolve.h"
#include "core/file_layer.h"
#include "core/plain_file_stream.h"
#include "platform/sjis.h"
#include "zqlib.h"

namespace zq {
namespace {

// Linux paths run longer than the 256 bytes an archive's path once had to fit in.
constexpr size_t kArchivePathSize = 1024;

struct ArchiveRecord {
    int32_t references;
    Archive archive;
    char path[kArchivePathSize];  // empty for a memory image
};

struct ArchiveState {
    ArchiveRecord *table[kArchiveTableSize] = {};
    int count = 0;
    char extension[kArchiveExtensionSize] = "ZQR";
    char keyString[kArchiveKeySize + 1] = "";
    bool hasKeyString = false;
    // The archive found last: its file's path, the length of the directory prefix it stands for
    // (0 = nothing cached) and its slot.
    char cachedPath[kArchivePathSize] = "";
    size_t cachedPrefix = 0;
    int cachedSlot = -1;
    uint32_t probes = 0;
};

ArchiveState &State() {
    static ArchiveState state;
    return state;
}

constexpr bool IsSeparator(char c) { return c == '\\' || c == '/'; }

size_t CharWidth(const char *p) { return IsSjisLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0' ? 2 : 1; }

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when the first `n` bytes of two paths are equal, ASCII letters in any case.
bool SamePathPrefix(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n;) {
        if (a[i] == '\0' || b[i] == '\0') return a[i] == b[i];
        const size_t width = CharWidth(a + i);
        if (width == 2) {
            if (i + 1 >= n || a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
        } else if (UpperAscii(a[i]) != UpperAscii(b[i])) {
            return false;
        }
        i += width;
    }
    return true;
}

bool SamePath(const char *a, const char *b) {
    const size_t n = std::strlen(a);
    return n == std::strlen(b) && SamePathPrefix(a, b, n);
}

// Appends the components of `path` to the absolute path `full` ('/' between components, none at
// the end): empty components and "." are skipped, ".." drops the last component.
void AppendComponents(std::string *full, const char *path) {
    for (const char *p = path; *p != '\0';) {
        if (IsSeparator(*p)) {
            ++p;
            continue;
        }
        const char *start = p;
        while (*p != '\0' && !IsSeparator(*p)) p += CharWidth(p);
        const std::string component(start, p);
        if (component == ".") continue;
        if (component == "..") {
            // The last separator of the result, skipping the second bytes of double-byte characters.
            size_t last = 0;
            for (size_t i = 0; i < full->size(); i += CharWidth(full->c_str() + i)) {
                if ((*full)[i] == '/') last = i;
            }
            full->resize(last);
            continue;
        }
        *full += '/';
        *full += component;
    }
}

// The absolute form of a Shift-JIS path; false when the current directory cannot be had in
// Shift-JIS (a relative path cannot then be placed).
bool BuildFullPath(const char *path, std::string *full) {
    full->clear();
    if (!IsSeparator(path[0])) {
        char utf8[PATH_MAX];
        if (getcwd(utf8, sizeof utf8) == nullptr) return false;
        std::string sjis(std::strlen(utf8) * 2 + 1, '\0');
        if (!Utf8ToSjis(utf8, sjis.data(), sjis.size())) return false;
        AppendComponents(full, sjis.c_str());
    }
    AppendComponents(full, path);
    return true;
}

void ZeroKeyString(ArchiveState &s) {
    std::memset(s.keyString, 0, sizeof s.keyString);
    s.hasKeyString = false;
}

// Reads and unscrambles the header; true when it has the magic and a version this reader knows.
bool ReadHeader(Archive *a, uint8_t header[kArchiveHeaderSize]) {
    if (!ReadArchiveBytes(a, 0, header, kArchiveHeaderSize)) return false;
    return header[kHeaderMagic] == 'Z' && header[kHeaderMagic + 1] == 'Q';
}

// Takes the header's tables: the head block must lie inside the archive and hold the root
// directory record.
bool LoadHead(Archive *a, const uint8_t header[kArchiveHeaderSize]) {
    a->version = LoadLe16(header + kHeaderVersion);
    if (a->version > kArchiveNewestVersion) return false;
    a->entrySize = a->version >= 2 ? kArchiveEntrySizeV2 : kArchiveEntrySizeV0;
    a->headSize = LoadLe32(header + kHeaderHeadSize);
    a->dataStart = LoadLe32(header + kHeaderDataStart);
    const uint32_t headOffset = LoadLe32(header + kHeaderHeadOffset);
    const uint32_t fileTable = LoadLe32(header + kHeaderFileTable);
    const uint32_t directoryTable = LoadLe32(header + kHeaderDirectoryTable);
    if (uint64_t{headOffset} + a->headSize > static_cast<uint64_t>(a->fileSize) || a->headSize >= INT32_MAX ||
        fileTable > a->headSize || uint64_t{directoryTable} + kArchiveDirectorySize > a->headSize) {
        return false;
    }
    a->head = static_cast<uint8_t *>(TrackedAlloc(static_cast<int>(a->headSize) + 1, "", 0));
    if (a->head == nullptr) return false;
    if (!ReadArchiveBytes(a, headOffset, a->head, static_cast<int32_t>(a->headSize))) {
        TrackedFree(a->head);
        a->head = nullptr;
        return false;
    }
    a->head[a->headSize] = 0;
    a->fileTable = a->head + fileTable;
    a->rootDirectory = a->head + directoryTable;
    return true;
}

void CloseArchive(Archive *a) {
    if (a->memoryMode) {
        ScrambleArchiveBytes(a->image, static_cast<size_t>(a->fileSize), 0, a->key);
    } else if (a->file != nullptr) {
        ClosePlainFileStream(a->file);
    }
    TrackedFree(a->head);
    a->head = nullptr;
}

// Opens an archive file into `a`; nothing is logged on failure.
bool OpenArchiveFile(const char *path, Archive *a) {
    const ArchiveState &s = State();
    std::memset(a, 0, sizeof *a);
    a->file = OpenPlainFileStream(path, 0, 1);
    if (a->file == nullptr) return false;
    a->fileSize = PlainFileStreamSize(a->file);
    DeriveArchiveKey(s.hasKeyString ? s.keyString : nullptr, a->key);
    uint8_t header[kArchiveHeaderSize];
    bool good = ReadHeader(a, header);
    if (!good) {
        FallbackArchiveKey(a->key);
        good = ReadHeader(a, header);
    }
    if (!good || !LoadHead(a, header)) {
        ClosePlainFileStream(a->file);
        a->file = nullptr;
        return false;
    }
    return true;
}

int FreeSlot() {
    ArchiveState &s = State();
    for (int i = 0; i < kArchiveTableSize; ++i) {
        if (s.table[i] == nullptr) return i;
    }
    return -1;
}

// A new record in a free slot (purging when the table is full), or -1.
int AddRecord(ArchiveRecord **out) {
    ArchiveState &s = State();
    if (s.count >= kArchiveTableSize) PurgeArchives();
    const int slot = FreeSlot();
    if (slot < 0) return -1;
    auto *record = static_cast<ArchiveRecord *>(TrackedAllocZero(static_cast<int>(sizeof(ArchiveRecord)), "", 0));
    if (record == nullptr) return -1;
    *out = record;
    return slot;
}

void PlaceRecord(int slot, ArchiveRecord *record) {
    ArchiveState &s = State();
    record->references = 1;
    s.table[slot] = record;
    s.count += 1;
}

// Whether an archive file of that path is open.
bool IsArchiveOpen(const char *path) {
    const ArchiveState &s = State();
    for (int i = 0; i < kArchiveTableSize; ++i) {
        if (s.table[i] != nullptr && s.table[i]->path[0] != '\0' && SamePath(s.table[i]->path, path)) return true;
    }
    return false;
}

// The slot of the archive file at `path` with one more reference: the hinted slot, an archive
// already open under that path, or the file newly opened. -1 when it cannot be opened.
int OpenArchiveByPath(int hint, const char *path) {
    ArchiveState &s = State();
    if (std::strlen(path) >= kArchivePathSize) return -1;
    if (hint >= 0 && hint < kArchiveTableSize && s.table[hint] != nullptr && SamePath(s.table[hint]->path, path)) {
        s.table[hint]->references += 1;
        return hint;
    }
    for (int i = 0; i < kArchiveTableSize; ++i) {
        if (s.table[i] != nullptr && s.table[i]->path[0] != '\0' && SamePath(s.table[i]->path, path)) {
            s.table[i]->references += 1;
            return i;
        }
    }
    ArchiveRecord *record = nullptr;
    const int slot = AddRecord(&record);
    if (slot < 0) return -1;
    if (!OpenArchiveFile(path, &record->archive)) {
        TrackedFree(record);
        return -1;
    }
    std::strcpy(record->path, path);
    PlaceRecord(slot, record);
    return slot;
}

bool MatchesQuery(const uint8_t *nameRecord, const NameQuery &query) {
    return LoadLe16(nameRecord) == query.wordCount && LoadLe16(nameRecord + 2) == query.checksum &&
           std::memcmp(nameRecord + 4, query.bytes, 4 * static_cast<size_t>(query.wordCount)) == 0;
}

// The first entry of `directory` that is (or is not) a directory and matches the query, or null.
const uint8_t *FindInDirectory(const Archive *a, const uint8_t *directory, const NameQuery &query, bool wantDirectory) {
    const uint32_t count = EntryCountOf(directory);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *entry = EntryOf(a, directory, i);
        if (entry == nullptr) return nullptr;
        if (IsDirectoryEntry(entry) != wantDirectory) continue;
        const uint8_t *name = NameRecordOf(a, entry);
        if (name != nullptr && MatchesQuery(name, query)) return entry;
    }
    return nullptr;
}

const uint8_t *ParentOf(const Archive *a, const uint8_t *directory) {
    const uint32_t parent = LoadLe32(directory + kDirectoryParent);
    return parent == kArchiveNoParent ? nullptr : DirectoryAt(a, parent);
}

}  // namespace

std::recursive_mutex &ArchiveLock() {
    static std::recursive_mutex lock;
    return lock;
}

Archive *ArchiveInSlot(int slot) {
    ArchiveState &s = State();
    if (slot < 0 || slot >= kArchiveTableSize || s.table[slot] == nullptr) return nullptr;
    return &s.table[slot]->archive;
}

const uint8_t *DirectoryAt(const Archive *a, uint32_t offset) {
    const uint64_t at = static_cast<uint64_t>(a->rootDirectory - a->head) + offset;
    return at + kArchiveDirectorySize <= a->headSize ? a->head + at : nullptr;
}

const uint8_t *EntryOf(const Archive *a, const uint8_t *directory, uint32_t index) {
    const uint64_t at = static_cast<uint64_t>(a->fileTable - a->head) + LoadLe32(directory + kDirectoryFirstEntry) +
                        uint64_t{index} * a->entrySize;
    return at + a->entrySize <= a->headSize ? a->head + at : nullptr;
}

const uint8_t *NameRecordOf(const Archive *a, const uint8_t *entry) {
    const uint64_t at = LoadLe32(entry + kEntryNameOffset);
    if (at + 4 > a->headSize) return nullptr;
    const uint8_t *record = a->head + at;
    return at + 4 + 4 * uint64_t{LoadLe16(record)} <= a->headSize ? record : nullptr;
}

bool ReadArchiveBytes(Archive *a, int64_t offset, void *destination, int32_t size) {
    if (offset < 0 || size < 0 || offset + size > a->fileSize) return false;
    if (size == 0) return true;
    if (a->memoryMode) {
        std::memcpy(destination, a->image + offset, static_cast<size_t>(size));
        return true;
    }
    if (PlainFileStreamTell(a->file) != offset && PlainFileStreamSeek(a->file, static_cast<int32_t>(offset), 0) != 0) {
        return false;
    }
    if (PlainFileStreamRead(destination, 1, static_cast<size_t>(size), a->file) != static_cast<size_t>(size)) return false;
    while (PlainFileStreamIdleCheck(a->file) != 1) std::this_thread::yield();
    ScrambleArchiveBytes(destination, static_cast<size_t>(size), static_cast<uint64_t>(offset), a->key);
    return true;
}

void WalkArchiveDirectories(const Archive *a, const char *path, DirectoryWalk *walk) {
    walk->directory = a->rootDirectory;
    walk->complete = false;
    walk->failedAt = path;
    for (const char *p = path;;) {
        if (*p == '\0') break;
        if (IsSeparator(*p)) {
            walk->directory = a->rootDirectory;
            ++p;
            continue;
        }
        const char *start = p;
        while (*p != '\0' && !IsSeparator(*p)) p += CharWidth(p);
        const std::string component(start, p);
        const uint8_t *next = nullptr;
        if (component == ".") {
            next = walk->directory;
        } else if (component == "..") {
            next = ParentOf(a, walk->directory);
        } else if (BuildNameQuery(start, &walk->failed) >= 0) {
            const uint8_t *entry = FindInDirectory(a, walk->directory, walk->failed, true);
            if (entry != nullptr) next = DirectoryAt(a, LoadLe32(entry + kEntryDataOffset));
        }
        if (next == nullptr) {
            walk->failedAt = start;
            if (component == "." || component == "..") BuildNameQuery(start, &walk->failed);
            return;
        }
        walk->directory = next;
        if (*p != '\0') ++p;  // the separator; a trailing one ends the walk
    }
    walk->complete = true;
}

const uint8_t *LookUpArchiveEntry(const Archive *a, const char *path) {
    DirectoryWalk walk;
    WalkArchiveDirectories(a, path, &walk);
    if (walk.complete) return nullptr;  // a directory is not a file
    // Only the last component may fail as a directory: a missing directory on the way means the
    // file is missing, not that the component names a file.
    const char *end = walk.failedAt;
    while (*end != '\0' && !IsSeparator(*end)) end += CharWidth(end);
    if (*end != '\0' || walk.failedAt == end) return nullptr;
    NameQuery query;
    if (BuildNameQuery(walk.failedAt, &query) < 0) return nullptr;
    return FindInDirectory(a, walk.directory, query, false);
}

bool ResolveArchivePath(const char *path, ArchivePathResolution *out) {
    if (path == nullptr) return false;
    std::string full;
    if (!BuildFullPath(path, &full)) return false;
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    ArchiveState &s = State();
    const auto placeRest = [&](int slot, size_t prefix) {
        const std::string rest = full.substr(prefix + 1);
        if (rest.size() >= sizeof out->pathInArchive) {
            ReleaseArchive(slot);
            return false;
        }
        out->archiveSlot = slot;
        std::strcpy(out->pathInArchive, rest.c_str());
        return true;
    };
    const size_t cached = s.cachedPrefix;
    if (cached != 0 && full.size() > cached && full[cached] == '/' && SamePathPrefix(full.c_str(), s.cachedPath, cached)) {
        const int slot = OpenArchiveByPath(s.cachedSlot, s.cachedPath);
        return slot >= 0 && placeRest(slot, cached);
    }
    // Each prefix ends just before a separator; the root alone and the last component are no
    // candidates.
    for (size_t i = 1; i < full.size(); i += CharWidth(full.c_str() + i)) {
        if (full[i] != '/') continue;
        const std::string candidate = full.substr(0, i) + "." + s.extension;
        s.probes += 1;
        // Most folders are no archives: a look at the listing of their parent tells so, where
        // trying to open one would look up every component of its path.
        if (!IsArchiveOpen(candidate.c_str()) && FileKnownMissing(candidate.c_str())) continue;
        const int slot = OpenArchiveByPath(-1, candidate.c_str());
        if (slot < 0) continue;
        std::strcpy(s.cachedPath, candidate.c_str());
        s.cachedPrefix = i;
        s.cachedSlot = slot;
        return placeRest(slot, i);
    }
    return false;
}

void ReleaseArchive(int slot) {
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    ArchiveState &s = State();
    if (slot < 0 || slot >= kArchiveTableSize || s.table[slot] == nullptr) return;
    if (s.table[slot]->references > 0) s.table[slot]->references -= 1;
}

void PurgeArchives() {
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    ArchiveState &s = State();
    for (int i = 0; i < kArchiveTableSize; ++i) {
        ArchiveRecord *record = s.table[i];
        if (record == nullptr || record->references > 0) continue;
        CloseArchive(&record->archive);
        TrackedFree(record);
        s.table[i] = nullptr;
        s.count -= 1;
    }
}

// Archives still used by open files stay open (their entries refer to them); the rest close, and
// the last-archive cache is forgotten.
void ResetArchives() {
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    PurgeArchives();
    ArchiveState &s = State();
    s.cachedPrefix = 0;
    s.cachedSlot = -1;
    s.cachedPath[0] = '\0';
}

void SetArchiveExtension(const char *extension) {
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    ArchiveState &s = State();
    const char *use = extension != nullptr && extension[0] != '\0' ? extension : kArchiveDefaultExtension;
    std::strncpy(s.extension, use, sizeof s.extension - 1);
    s.extension[sizeof s.extension - 1] = '\0';
    s.cachedPrefix = 0;
}

void SetArchiveKeyString(const char *keyString) {
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    ArchiveState &s = State();
    ZeroKeyString(s);
    // An empty key string counts as none: the derivation repeats the string to fill the key.
    if (keyString == nullptr || keyString[0] == '\0') return;
    std::strncpy(s.keyString, keyString, kArchiveKeySize);
    s.hasKeyString = true;
}

int OpenMemoryArchive(void *image, int32_t size, const char *keyString) {
    if (image == nullptr || size < kArchiveHeaderSize) return -1;
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    ArchiveRecord *record = nullptr;
    const int slot = AddRecord(&record);
    if (slot < 0) return -1;
    Archive *a = &record->archive;
    a->memoryMode = 1;
    a->image = static_cast<uint8_t *>(image);
    a->fileSize = size;
    char key[kArchiveKeySize + 1] = {};
    if (keyString != nullptr) std::strncpy(key, keyString, kArchiveKeySize);
    DeriveArchiveKey(key, a->key);
    ScrambleArchiveBytes(image, static_cast<size_t>(size), 0, a->key);
    if (a->image[0] != 'Z' || a->image[1] != 'Q') {
        ScrambleArchiveBytes(image, static_cast<size_t>(size), 0, a->key);
        FallbackArchiveKey(a->key);
        ScrambleArchiveBytes(image, static_cast<size_t>(size), 0, a->key);
    }
    uint8_t header[kArchiveHeaderSize];
    std::memcpy(header, image, sizeof header);
    if (header[0] != 'Z' || header[1] != 'Q' || !LoadHead(a, header)) {
        ScrambleArchiveBytes(image, static_cast<size_t>(size), 0, a->key);
        TrackedFree(record);
        return -1;
    }
    PlaceRecord(slot, record);
    return slot;
}

uint32_t ArchiveProbeCount() { return State().probes; }
int OpenArchiveCount() { return State().count; }

}  // namespace zq
