// A tree packed into an archive and its folder removed reads back through the file operations byte
// for byte, and lists through the find operations as the folder did: nested folders, Shift-JIS
// names (some with '\' as their second byte), names in any case, an empty folder, a file of 0
// bytes, names whose checksums collide; and, apart, a 50 MB file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "archive_test_support.h"

using archivetest::ReadThroughFileLayer;
using filetest::PatternBytes;
using filetest::Sjis;
using filetest::WriteBytes;

namespace {

namespace fs = std::filesystem;

constexpr size_t kBigFileSize = 50u << 20;

// Compressible but not trivially: 64 KiB of noise repeated, each copy with a few bytes changed.
std::vector<uint8_t> BigFile() {
    const std::vector<uint8_t> block = PatternBytes(1 << 16, 7);
    std::vector<uint8_t> bytes(kBigFileSize);
    for (size_t at = 0; at < bytes.size(); at += block.size()) {
        std::copy(block.begin(), block.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
        for (size_t k = 0; k < 16; ++k) bytes[at + k * 4099] ^= static_cast<uint8_t>(at >> 16);
    }
    return bytes;
}

std::vector<uint8_t> GameBitmap() {
    const char *source = std::getenv("ZQ_SOURCE_DIR");
    std::vector<uint8_t> bytes;
    if (source == nullptr) return PatternBytes(119754, 9);
    std::ifstream in(fs::path(source) / "assets/GAZUMO/gazumo.bmp", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bytes;
}

// The files of the tree below Tree/, by their path as written on disk (UTF-8).
const std::map<std::string, std::vector<uint8_t>> &TreeFiles() {
    static const std::map<std::string, std::vector<uint8_t>> files = {
        {"MixedCase.TXT", std::vector<uint8_t>(3000, 'x')},
        {"lower.bin", PatternBytes(3001, 1)},
        {"zero.dat", {}},
        {"AB.txt", PatternBytes(10, 2)},  // AB, BA: same length and checksum
        {"BA.txt", PatternBytes(20, 3)},
        {"BC", PatternBytes(30, 4)},  // a file whose checksum equals the folder AD's
        {"AD/x", PatternBytes(40, 5)},
        {"Sub/Deeper/leaf.bmp", GameBitmap()},
        {"Sub/日本語.txt", PatternBytes(500, 6)},
        {"Sub/表示.bin", PatternBytes(600, 8)},  // 表 and ソ end in the byte '\'
        {"Sub/ソフト.dat", std::vector<uint8_t>(700, 0x5C)},
    };
    return files;
}

// What a search reports of one name, apart from the creation date (not every file system keeps it).
using Listed = std::tuple<int, uint32_t, int, int, int, int, int, int>;

std::map<std::string, Listed> ListThroughFind(const std::string &pattern) {
    std::map<std::string, Listed> listed;
    FileInfo info;
    const intptr_t search = FindFirst(pattern.c_str(), &info);
    if (search == -1) return listed;
    do {
        if (std::string(info.name) == "." || std::string(info.name) == "..") continue;
        const DateRecord &w = info.lastWritten;
        // A folder on disk reports its own size, a folder in an archive 0: neither is a file size.
        const uint32_t size = info.isDirectory ? 0 : info.sizeLow;
        listed[info.name] = {info.isDirectory, size, w.year, w.month, w.day, w.hour, w.minute, w.second};
    } while (FindNext(search, &info) == 0);
    FindEnd(search);
    return listed;
}

const char *const kPatterns[] = {"*", "*.txt", "*.TXT", "?A.*", "*.*", "b*", "Sub/*", "sub\\*.BIN", "Sub/Deeper/*",
                                 "Empty/*", "AD/*", "Sub/日本語.*"};

class ArchiveRoundTripTest : public ArchiveTest {
protected:
    static void SetUpTestSuite() {
        base_ = fs::current_path() / ("round_trip_" + std::to_string(getpid()));
        fs::remove_all(base_);
        const fs::path tree = base_ / "Tree";
        for (const auto &[name, bytes] : TreeFiles()) WriteBytes(tree / name, bytes);
        fs::create_directories(tree / "Empty");
        for (const char *pattern : kPatterns) folderListings_[pattern] = ListThroughFind(TreePath(pattern));
        archivetest::PackAndRemove(tree);
    }
    static void TearDownTestSuite() { fs::remove_all(base_); }

    // The Shift-JIS path of a name below Tree/, in the case given.
    static std::string TreePath(const std::string &utf8) { return Sjis((base_ / "Tree").string().c_str()) + "/" + Sjis(utf8.c_str()); }

    static fs::path base_;
    static std::map<std::string, std::map<std::string, Listed>> folderListings_;
};

fs::path ArchiveRoundTripTest::base_;
std::map<std::string, std::map<std::string, Listed>> ArchiveRoundTripTest::folderListings_;

}  // namespace

TEST_F(ArchiveRoundTripTest, EveryFileReadsBackByteForByte) {
    ASSERT_FALSE(fs::exists(base_ / "Tree"));
    for (const auto &[name, bytes] : TreeFiles()) {
        std::vector<uint8_t> read;
        ASSERT_TRUE(ReadThroughFileLayer(TreePath(name), &read)) << name;
        EXPECT_TRUE(read == bytes) << name << ": " << read.size() << " bytes read of " << bytes.size();
    }
}

// The large file has a test of its own: packing it is the slow part, and every test program runs
// its suite's set-up anew.
TEST_F(ArchiveTest, AFiftyMegabyteFileReadsBackByteForByte) {
    const fs::path base = fs::current_path() / ("big_" + std::to_string(getpid()));
    fs::remove_all(base);
    const std::vector<uint8_t> big = BigFile();
    WriteBytes(base / "Big" / "big.bin", big);
    WriteBytes(base / "Big" / "small.txt", PatternBytes(100, 3));
    archivetest::PackAndRemove(base / "Big");
    std::vector<uint8_t> read;
    EXPECT_TRUE(ReadThroughFileLayer(Sjis((base / "Big" / "big.bin").string().c_str()), &read));
    EXPECT_TRUE(read == big) << read.size() << " bytes read of " << big.size();
    fs::remove_all(base);
}

TEST_F(ArchiveRoundTripTest, NamesAreFoundInAnyCaseAndWithEitherSeparator) {
    for (const char *request : {"mixedcase.txt", "MIXEDCASE.txt", "SUB\\deeper\\LEAF.BMP", "sub/日本語.TXT", "Sub\\表示.BIN", "ab.TXT"}) {
        std::vector<uint8_t> read;
        EXPECT_TRUE(ReadThroughFileLayer(TreePath(request), &read)) << request;
    }
}

TEST_F(ArchiveRoundTripTest, CollidingChecksumsStillFindTheirOwnEntries) {
    for (const char *name : {"AB.txt", "BA.txt", "BC", "AD/x"}) {
        std::vector<uint8_t> read;
        ASSERT_TRUE(ReadThroughFileLayer(TreePath(name), &read)) << name;
        EXPECT_TRUE(read == TreeFiles().at(name)) << name;
    }
    std::vector<uint8_t> read;
    EXPECT_FALSE(ReadThroughFileLayer(TreePath("AD"), &read)) << "a folder is not a file";
}

TEST_F(ArchiveRoundTripTest, ListingsMatchTheFolderTheArchiveReplaced) {
    for (const char *pattern : kPatterns) {
        const auto &folder = folderListings_.at(pattern);
        EXPECT_FALSE(folder.empty() && std::string(pattern) != "Empty/*") << pattern;
        EXPECT_EQ(ListThroughFind(TreePath(pattern)), folder) << pattern;
    }
}

TEST_F(ArchiveRoundTripTest, SearchesListDotEntriesFirstAndDotDotOnlyBelowTheRoot) {
    const auto firstTwo = [](const std::string &pattern) {
        std::vector<std::string> names;
        FileInfo info;
        const intptr_t search = FindFirst(pattern.c_str(), &info);
        if (search == -1) return names;
        names.push_back(info.name);
        if (FindNext(search, &info) == 0) names.push_back(info.name);
        FindEnd(search);
        return names;
    };
    EXPECT_EQ(firstTwo(TreePath("Sub/*")), (std::vector<std::string>{".", ".."}));
    const std::vector<std::string> root = firstTwo(TreePath("*"));
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root[0], ".");
    EXPECT_NE(root[1], "..");
    EXPECT_EQ(FindFirst(TreePath("Missing/*").c_str(), nullptr), -1);
}
