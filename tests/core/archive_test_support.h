// Helpers for the archive layer's tests: folders packed into archives with the packer's writer,
// and whole files read back through the file operations.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "core/archive.h"
#include "core/file_layer.h"
#include "file_test_support.h"

namespace archivetest {

// Packs `directory` into DIRECTORY.ZQR beside it.
inline void Pack(const std::filesystem::path &directory, const char *key = nullptr) {
    std::string error;
    ASSERT_TRUE(zqpack::WriteArchive(directory.string(), zqpack::ArchivePathFor(directory.string()), key, &error)) << error;
}

// Packs and then removes the folder, so that only the archive can serve its files.
inline void PackAndRemove(const std::filesystem::path &directory, const char *key = nullptr) {
    Pack(directory, key);
    std::filesystem::remove_all(directory);
}

// The whole file through the file operations (one byte-sized read of everything, then the read
// that finds the end); false when it does not open.
inline bool ReadThroughFileLayer(const std::string &path, std::vector<uint8_t> *out, int noWait = 0) {
    const uint32_t handle = FileOpen(path.c_str(), 0, 1, noWait);
    if (handle == 0) return false;
    out->clear();
    uint8_t chunk[65536];
    for (;;) {
        const size_t n = FileRead(chunk, 1, sizeof chunk, handle);
        if (n == 0 || n == static_cast<size_t>(-1)) break;
        while (FileIdleCheck(handle) != 1) {
        }
        out->insert(out->end(), chunk, chunk + n);
    }
    const bool atEnd = FileEof(handle) == -1;
    FileClose(handle);
    return atEnd;
}

}  // namespace archivetest

// The file layer's fixture, with the archive layer put back afterwards: unused archives closed,
// the archive found last forgotten, no key string.
class ArchiveTest : public FileLayerTest {
protected:
    void TearDown() override {
        zq::SetArchiveKeyString(nullptr);
        zq::ResetArchives();
        FileLayerTest::TearDown();
    }
};
