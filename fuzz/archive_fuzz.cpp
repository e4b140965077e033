// Fuzz target for the archive reader. An input is an archive image; one that begins with the
// plain magic "ZQ" is scrambled with the default key first, so the corpus (fuzz/corpus/archive/,
// made by make_archive_corpus.py) can hold unscrambled archives the fuzzer mutates with some sense
// of their structure. Each input is read twice: as a memory image (which must come back unchanged
// when the archive is closed) and as an archive file standing in for a folder, through the file
// operations. Every folder is searched, every file opened, read, sought and read again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/archive_format.h"
#include "core/file_layer.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr int kMaxDepth = 4;
constexpr int kMaxEntriesPerFolder = 64;

volatile uint8_t g_sink;

// Reads a stream to its end, seeks about and reads again; `read`, `seek` wrap the stream kind.
template <typename Read, typename Seek>
void Exercise(Read read, Seek seek) {
    uint8_t buffer[4096];
    for (size_t n; (n = read(buffer, 1, sizeof buffer)) > 0;) g_sink = g_sink ^ buffer[n - 1];
    seek(-3, 2);
    read(buffer, 4, 2);
    seek(1, 0);
    read(buffer, 1, 7);
    seek(-100, 1);
    read(buffer, 3, 5);
}

// Every file below `folder` of a memory archive, through entry streams.
void WalkMemory(int slot, const std::string &folder, int depth) {
    zq::FileInfo info;
    const std::string pattern = folder.empty() ? "*" : folder + "\\*";
    zq::ArchiveSearch *search = zq::ArchiveFindFirst(slot, pattern.c_str(), &info);
    if (search == nullptr) return;
    int visited = 0;
    do {
        if (std::strcmp(info.name, ".") == 0 || std::strcmp(info.name, "..") == 0) continue;
        const std::string path = folder.empty() ? info.name : folder + "\\" + info.name;
        if (info.isDirectory) {
            if (depth < kMaxDepth) WalkMemory(slot, path, depth + 1);
            continue;
        }
        zq::ArchiveEntryStream stream;
        if (zq::OpenArchiveEntry(&stream, slot, path.c_str(), 0) != 0) continue;
        Exercise([&](void *b, size_t size, size_t count) { return zq::ArchiveEntryRead(&stream, b, size, count); },
                 [&](int32_t offset, int origin) { zq::ArchiveEntrySeek(&stream, offset, origin); });
        zq::ArchiveEntryClose(&stream);
    } while (++visited < kMaxEntriesPerFolder && zq::ArchiveFindNext(search, &info) == 0);
    zq::ArchiveFindEnd(search);
}

// Every file below `folder` of the archive standing in for `root`, through the file operations
// (with no-wait reads on every other file).
void WalkFiles(const std::string &root, const std::string &folder, int depth) {
    zq::FileInfo info;
    const std::string base = folder.empty() ? root : root + "/" + folder;
    const intptr_t search = zq::FindFirst((base + "/*").c_str(), &info);
    if (search == -1) return;
    int visited = 0;
    do {
        if (std::strcmp(info.name, ".") == 0 || std::strcmp(info.name, "..") == 0) continue;
        const std::string inner = folder.empty() ? info.name : folder + "\\" + info.name;
        if (info.isDirectory) {
            if (depth < kMaxDepth) WalkFiles(root, inner, depth + 1);
            continue;
        }
        const uint32_t handle = zq::FileOpen((root + "/" + inner).c_str(), 0, 1, visited & 1);
        if (handle == 0) continue;
        Exercise(
            [&](void *b, size_t size, size_t count) {
                const size_t n = zq::FileRead(b, size, count, handle);
                while (zq::FileIdleCheck(handle) == 0) {
                }
                return n;
            },
            [&](int32_t offset, int origin) { zq::FileSeek(handle, offset, origin); });
        zq::FileClose(handle);
    } while (++visited < kMaxEntriesPerFolder && zq::FindNext(search, &info) == 0);
    zq::FindEnd(search);
}

// A folder of this process's own for the archive file (empty when none could be made), removed at
// exit. Its name is kept in plain storage, which outlives the exit handler.
const char *ScratchFolder() {
    static char folder[] = "/tmp/zq_archive_fuzz_XXXXXX";
    static const bool made = [] {
        if (mkdtemp(folder) == nullptr) return false;
        std::atexit([] {
            unlink((std::string(folder) + "/DATA.ZQR").c_str());
            rmdir(folder);
        });
        return true;
    }();
    return made ? folder : "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    std::vector<uint8_t> image(data, data + size);
    if (size >= 2 && data[0] == 'Z' && data[1] == 'Q') {
        uint8_t key[zq::kArchiveKeySize];
        zq::DeriveArchiveKey(nullptr, key);
        zq::ScrambleArchiveBytes(image.data(), image.size(), 0, key);
    }
    const std::vector<uint8_t> original = image;

    const int slot = zq::OpenMemoryArchive(image.data(), static_cast<int32_t>(image.size()), nullptr);
    if (slot >= 0) {
        WalkMemory(slot, "", 0);
        for (const char *path : {"A", "SUB\\X", "..\\x", "\\", "a/b/c/d"}) {
            zq::ArchiveEntryStream stream;
            if (zq::OpenArchiveEntry(&stream, slot, path, 0) == 0) zq::ArchiveEntryClose(&stream);
        }
        zq::ReleaseArchive(slot);
        zq::PurgeArchives();
    }
    if (image != original) __builtin_trap();  // the image must come back as it was

    // The same bytes as the archive file DATA.ZQR, standing in for the folder DATA.
    const std::string folder = ScratchFolder();
    const std::string archive = folder + "/DATA.ZQR";
    if (FILE *out = folder.empty() ? nullptr : std::fopen(archive.c_str(), "wb")) {
        std::fwrite(original.data(), 1, original.size(), out);
        std::fclose(out);
        WalkFiles(folder + "/DATA", "", 0);
        zq::ResetArchives();
    }
    return 0;
}
