// Where a path is served from: the probe order and the archive found last, an archive standing in
// for its folder in any case, a folder that is not a file, entries that reading cannot tell from
// plain files (ends, element sizes, no-wait reads), keys, the table of 512 archives and its purge,
// and memory images.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive_test_support.h"
#include "core/archive_format.h"

using archivetest::Pack;
using archivetest::PackAndRemove;
using archivetest::ReadThroughFileLayer;
using filetest::PatternBytes;
using filetest::ReadBytes;
using filetest::WriteBytes;

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadPath(const char *path, int noWait = 0) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadThroughFileLayer(path, &bytes, noWait)) << path;
    return bytes;
}

// Directory levels of the current directory: "/a/b" has 2.
int CurrentDepth() {
    int depth = 0;
    for (const auto &part : fs::current_path().relative_path()) depth += !part.empty();
    return depth;
}

}  // namespace

class ArchiveResolveTest : public ArchiveTest {};

TEST_F(ArchiveResolveTest, WithoutArchivesEveryFolderLevelIsProbedOnceAndThePlainFileOpens) {
    WriteBytes("GAZUMO/gazumo.bmp", PatternBytes(100, 1));
    const uint32_t before = zq::ArchiveProbeCount();
    EXPECT_EQ(ReadPath("GAZUMO/gazumo.bmp"), PatternBytes(100, 1));
    EXPECT_EQ(zq::ArchiveProbeCount() - before, static_cast<uint32_t>(CurrentDepth() + 1));
}

TEST_F(ArchiveResolveTest, AnArchiveInAnyCaseStandsInForItsFolderAndLaterFilesComeThroughTheCache) {
    WriteBytes("pack/gazumo.bmp", PatternBytes(100, 1));
    WriteBytes("pack/hit.wav", PatternBytes(200, 2));
    Pack("pack");
    fs::rename("pack.ZQR", "Gazumo.zqr");
    fs::remove_all("pack");
    const uint32_t before = zq::ArchiveProbeCount();
    EXPECT_EQ(ReadPath("GAZUMO\\GAZUMO.BMP"), PatternBytes(100, 1));
    EXPECT_EQ(zq::ArchiveProbeCount() - before, static_cast<uint32_t>(CurrentDepth() + 1));
    // The same archive again, and after a miss elsewhere: no probing.
    EXPECT_EQ(ReadPath("gazumo/Hit.WAV"), PatternBytes(200, 2));
    WriteBytes("Other/x", PatternBytes(5, 3));
    EXPECT_EQ(ReadPath("Other/x"), PatternBytes(5, 3));
    const uint32_t afterMiss = zq::ArchiveProbeCount();
    EXPECT_EQ(ReadPath("./gazumo/../GAZUMO/hit.wav"), PatternBytes(200, 2));
    EXPECT_EQ(zq::ArchiveProbeCount(), afterMiss);
}

// Folders found to be no archives are remembered only while their parent is unchanged: an archive
// made in place of a folder, at once or a while after its files were read, serves the next read.
TEST_F(ArchiveResolveTest, AnArchiveMadeAfterItsFolderWasReadServesTheNextRead) {
    for (const int waitMs : {0, 60, 300}) {
        SCOPED_TRACE(testing::Message() << "packed " << waitMs << " ms after the reads");
        const std::string folder = "late" + std::to_string(waitMs), file = folder + "/x.txt";
        WriteBytes(file, PatternBytes(10, 1));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadPath(file.c_str()), PatternBytes(10, 1));
        usleep(static_cast<useconds_t>(waitMs) * 1000);
        WriteBytes(file, PatternBytes(10, 2));
        PackAndRemove(folder);
        EXPECT_EQ(ReadPath(file.c_str()), PatternBytes(10, 2));
    }
}

TEST_F(ArchiveResolveTest, TheShallowestArchiveOnThePathWins) {
    WriteBytes("A/B/x.txt", PatternBytes(10, 1));
    Pack("A/B");  // A/B.ZQR holds one x.txt, A.ZQR another
    WriteBytes("A/B/x.txt", PatternBytes(10, 2));
    Pack("A");
    fs::remove_all("A/B");
    EXPECT_EQ(ReadPath("A/B/x.txt"), PatternBytes(10, 2));
}

TEST_F(ArchiveResolveTest, AnArchiveWithoutTheEntryDoesNotFallBackToThePlainFile) {
    WriteBytes("data/inside.txt", PatternBytes(10, 1));
    Pack("data");
    WriteBytes("data/outside.txt", PatternBytes(10, 2));
    EXPECT_EQ(zq::FileOpen("data/outside.txt", 0, 1, 0), 0u);
    EXPECT_EQ(ReadPath("data/inside.txt"), PatternBytes(10, 1));
}

TEST_F(ArchiveResolveTest, AFolderIsNotAFileAndAMissingFolderHidesNoFile) {
    WriteBytes("data/SUB/NAME.BMP", PatternBytes(10, 1));
    WriteBytes("data/NOPE", PatternBytes(10, 2));
    PackAndRemove("data");
    EXPECT_EQ(ReadPath("data/sub/name.bmp"), PatternBytes(10, 1));
    for (const char *path : {"data/SUB", "data/SUB/", "data/NOPE/NAME.BMP", "data/SUB/NAME.BMP/x", "data/SUB/MISSING"}) {
        EXPECT_EQ(zq::FileOpen(path, 0, 1, 0), 0u) << path;
    }
}

// A file beside an open plain file is known missing only when its folder surely lacks it: a name
// there in another case, another folder, a file opened from an archive or another file table are
// left to a real lookup.
TEST_F(ArchiveResolveTest, AFileBesideAnOpenPlainFileIsKnownMissingOnlyWhenSurelyAbsent) {
    WriteBytes("pics/he.bmp", PatternBytes(10, 1));
    WriteBytes("pics/Other_A.BMP", PatternBytes(10, 2));
    WriteBytes("packed/he.bmp", PatternBytes(10, 3));
    PackAndRemove("packed");
    const uint32_t plain = zq::FileOpen("pics\\he.bmp", 0, 1, 0);
    const uint32_t inArchive = zq::FileOpen("packed\\he.bmp", 0, 1, 0);
    ASSERT_NE(plain, 0u);
    ASSERT_NE(inArchive, 0u);
    struct Case {
        uint32_t opened;
        const char *openedPath, *path;
        bool missing;
    } cases[] = {
        {plain, "pics\\he.bmp", "pics\\he_a.bmp", true},
        {plain, "pics\\he.bmp", "pics\\other_a.bmp", false},  // there in another case
        {plain, "pics\\he.bmp", "pics\\he.bmp", false},
        {plain, "pics\\he.bmp", "elsewhere\\he_a.bmp", false},
        {plain, "pics\\he.bmp", "he_a.bmp", false},
        {inArchive, "packed\\he.bmp", "packed\\he_a.bmp", false},
        {0x12345u, "pics\\he.bmp", "pics\\he_a.bmp", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(zq::FileBesideKnownMissing(c.opened, c.openedPath, c.path), c.missing) << c.openedPath << " " << c.path;
    }
    zq::FileStreamTable custom = zq::CurrentFileStreamTable();
    custom.Open = [](const char *, int, int, int) -> uint32_t { return 0; };
    zq::SetFileStreamTable(&custom);
    EXPECT_FALSE(zq::FileBesideKnownMissing(plain, "pics\\he.bmp", "pics\\he_a.bmp"));
    zq::SetFileStreamTable(nullptr);
    zq::FileClose(plain);
    zq::FileClose(inArchive);
}

// The same operations on a plain file and on its twin in an archive (stored and compressed) give the
// same results: whole elements only, nothing past the end until a seek. (An entry's end flag, unlike
// a plain file's, is cleared by a read that delivers; seeks are clamped in the entry.)
TEST_F(ArchiveResolveTest, EntriesReadAsPlainFilesDoUpToTheEndAndPastIt) {
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {{"stored.bin", PatternBytes(46, 1)}, {"packed.bin", std::vector<uint8_t>(46, 'z')}};
    for (const Case &c : cases) {
        WriteBytes(fs::path("plain") / c.name, c.bytes);
        WriteBytes(fs::path("arch") / c.name, c.bytes);
    }
    PackAndRemove("arch");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t plain = zq::FileOpen((std::string("plain/") + c.name).c_str(), 0, 1, 0);
        const uint32_t entry = zq::FileOpen((std::string("arch/") + c.name).c_str(), 0, 1, 0);
        ASSERT_NE(plain, 0u);
        ASSERT_NE(entry, 0u);
        uint8_t a[64] = {}, b[64] = {};
        const auto same = [&](size_t size, size_t count) {
            const size_t p = zq::FileRead(a, size, count, plain), e = zq::FileRead(b, size, count, entry);
            EXPECT_EQ(p, e) << size << " x " << count;
            EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
            EXPECT_EQ(zq::FileTell(plain), zq::FileTell(entry));
            return e;
        };
        EXPECT_EQ(same(4, 10), 10u);  // 40 of 46 bytes
        EXPECT_EQ(same(4, 10), 1u);   // 6 bytes left: one whole element
        EXPECT_EQ(same(4, 10), 0u);   // 2 bytes left: no whole element, the end flag set
        EXPECT_EQ(zq::FileEof(entry), -1);
        EXPECT_EQ(same(1, 10), 2u);   // the last bytes one by one
        EXPECT_EQ(same(1, 10), 0u);   // past the end: nothing, until a seek
        EXPECT_EQ(same(1, 10), 0u);
        EXPECT_EQ(zq::FileEof(entry), -1);
        ASSERT_EQ(zq::FileSeek(plain, 44, 0), 0);
        ASSERT_EQ(zq::FileSeek(entry, 44, 0), 0);
        EXPECT_EQ(zq::FileEof(entry), 0);
        EXPECT_EQ(same(1, 10), 2u);
        EXPECT_EQ(zq::FileSeek(entry, -100, 1), 0);
        EXPECT_EQ(zq::FileTell(entry), 0);
        EXPECT_EQ(zq::FileSeek(entry, 100, 2), 0);
        EXPECT_EQ(zq::FileTell(entry), 46);
        EXPECT_EQ(zq::FileSeek(entry, 0, 7), -1);
        zq::FileClose(plain);
        zq::FileClose(entry);
    }
}

TEST_F(ArchiveResolveTest, NoWaitReadsCompleteWhenTheArchiveFileHasDelivered) {
    const std::vector<uint8_t> stored = PatternBytes(5000, 1), packed(5000, 'q');
    WriteBytes("arch/stored.bin", stored);
    WriteBytes("arch/packed.bin", packed);
    WriteBytes("arch/opener", PatternBytes(1, 1));
    PackAndRemove("arch");
    ReadPath("arch/opener");  // the archive opens (its head is read) before the reads are held
    for (const auto &[name, bytes] : {std::pair{"arch/stored.bin", stored}, std::pair{"arch/packed.bin", packed}}) {
        SCOPED_TRACE(name);
        zq::HoldFileAccessReads(true);
        const uint32_t handle = zq::FileOpen(name, 0, 1, 1);
        ASSERT_NE(handle, 0u);
        std::vector<uint8_t> read(bytes.size());
        const bool packedEntry = std::string(name) == "arch/packed.bin";
        if (!packedEntry) {
            EXPECT_EQ(zq::FileRead(read.data(), 1, read.size(), handle), read.size());
            EXPECT_EQ(zq::FileIdleCheck(handle), 0);  // the stored read is pending
        } else {
            EXPECT_EQ(zq::FileIdleCheck(handle), 0);  // the compressed block's read is pending
        }
        zq::HoldFileAccessReads(false);
        if (packedEntry) {
            EXPECT_EQ(zq::FileRead(read.data(), 1, read.size(), handle), read.size());
        }
        while (zq::FileIdleCheck(handle) != 1) {
        }
        EXPECT_EQ(read, bytes);
        zq::FileClose(handle);
    }
}

TEST_F(ArchiveResolveTest, AKeyedArchiveOpensOnlyUnderItsKeyAndTheFallbackKeyIsTried) {
    WriteBytes("keyed/a.txt", PatternBytes(10, 1));
    PackAndRemove("keyed", "secret");
    EXPECT_EQ(zq::FileOpen("keyed/a.txt", 0, 1, 0), 0u);
    zq::ResetArchives();
    zq::SetArchiveKeyString("secret");
    EXPECT_EQ(ReadPath("keyed/a.txt"), PatternBytes(10, 1));

    // An archive scrambled with the fallback key opens whatever the key string.
    WriteBytes("fallback/b.txt", PatternBytes(10, 2));
    PackAndRemove("fallback");
    std::vector<uint8_t> image = ReadBytes("fallback.ZQR");
    uint8_t key[zq::kArchiveKeySize];
    zq::DeriveArchiveKey(nullptr, key);
    zq::ScrambleArchiveBytes(image.data(), image.size(), 0, key);
    zq::FallbackArchiveKey(key);
    zq::ScrambleArchiveBytes(image.data(), image.size(), 0, key);
    WriteBytes("fallback.ZQR", image);
    EXPECT_EQ(ReadPath("fallback/b.txt"), PatternBytes(10, 2));
}

TEST_F(ArchiveResolveTest, ArchivesStayOpenUntilAPurgeAndOnesInUseSurviveIt) {
    WriteBytes("one/a.txt", PatternBytes(10, 1));
    WriteBytes("two/b.txt", PatternBytes(10, 2));
    PackAndRemove("one");
    PackAndRemove("two");
    const int before = zq::OpenArchiveCount();
    EXPECT_EQ(ReadPath("one/a.txt"), PatternBytes(10, 1));
    const uint32_t held = zq::FileOpen("two/b.txt", 0, 1, 0);
    ASSERT_NE(held, 0u);
    EXPECT_EQ(zq::OpenArchiveCount(), before + 2);
    zq::PurgeArchives();
    EXPECT_EQ(zq::OpenArchiveCount(), before + 1);
    uint8_t bytes[10];
    EXPECT_EQ(zq::FileRead(bytes, 1, 10, held), 10u);
    zq::FileClose(held);
    zq::PurgeArchives();
    EXPECT_EQ(zq::OpenArchiveCount(), before);
}

TEST_F(ArchiveResolveTest, LibraryStartAndEndCloseTheArchivesNoFileUses) {
    WriteBytes("pack/a.txt", PatternBytes(10, 1));
    PackAndRemove("pack");
    EXPECT_EQ(ReadPath("pack/a.txt"), PatternBytes(10, 1));
    Start();
    EXPECT_EQ(zq::OpenArchiveCount(), 0);
    const uint32_t held = zq::FileOpen("pack/a.txt", 0, 1, 0);
    ASSERT_NE(held, 0u);
    EndLibrary();
    EXPECT_EQ(zq::OpenArchiveCount(), 1);
    uint8_t bytes[10];
    EXPECT_EQ(zq::FileRead(bytes, 1, 10, held), 10u);
    zq::FileClose(held);
}

TEST_F(ArchiveResolveTest, AFullTableIsPurgedOfUnusedArchivesBeforeOneMoreOpens) {
    constexpr int kArchives = zq::kArchiveTableSize + 1;
    for (int i = 0; i < kArchives; ++i) WriteBytes("a" + std::to_string(i) + "/f", PatternBytes(4, static_cast<uint32_t>(i)));
    for (int i = 0; i < kArchives; ++i) PackAndRemove("a" + std::to_string(i));
    zq::PurgeArchives();
    ASSERT_EQ(zq::OpenArchiveCount(), 0);
    std::vector<int> slots;
    for (int i = 0; i < zq::kArchiveTableSize; ++i) {
        zq::ArchivePathResolution where;
        ASSERT_TRUE(zq::ResolveArchivePath(("a" + std::to_string(i) + "/f").c_str(), &where)) << i;
        slots.push_back(where.archiveSlot);
    }
    const std::string last = "a" + std::to_string(kArchives - 1) + "/f";
    zq::ArchivePathResolution where;
    EXPECT_FALSE(zq::ResolveArchivePath(last.c_str(), &where)) << "every archive is in use";
    zq::ReleaseArchive(slots[7]);
    ASSERT_TRUE(zq::ResolveArchivePath(last.c_str(), &where));
    EXPECT_EQ(where.archiveSlot, slots[7]);
    EXPECT_EQ(zq::OpenArchiveCount(), zq::kArchiveTableSize);
    for (int slot : slots) zq::ReleaseArchive(slot);
}

TEST_F(ArchiveResolveTest, AMemoryImageIsReadInPlaceAndGivenBackAsItCame) {
    WriteBytes("mem/sub/a.txt", PatternBytes(300, 1));
    WriteBytes("mem/b.txt", std::vector<uint8_t>(300, 'b'));
    Pack("mem", "key");
    std::vector<uint8_t> image = ReadBytes("mem.ZQR");
    const std::vector<uint8_t> original = image;
    const int slot = zq::OpenMemoryArchive(image.data(), static_cast<int32_t>(image.size()), "key");
    ASSERT_GE(slot, 0);
    for (const auto &[path, bytes] : {std::pair{"SUB/A.TXT", PatternBytes(300, 1)}, std::pair{"b.txt", std::vector<uint8_t>(300, 'b')}}) {
        zq::ArchiveEntryStream stream;
        ASSERT_EQ(zq::OpenArchiveEntry(&stream, slot, path, 0), 0) << path;
        std::vector<uint8_t> read(400);
        read.resize(zq::ArchiveEntryRead(&stream, read.data(), 1, read.size()));
        EXPECT_EQ(read, bytes) << path;
        zq::ArchiveEntryClose(&stream);
    }
    zq::ReleaseArchive(slot);
    zq::PurgeArchives();
    EXPECT_EQ(image, original);
    EXPECT_EQ(zq::OpenMemoryArchive(image.data(), static_cast<int32_t>(image.size()), "other"), -1);
    EXPECT_EQ(image, original);
}
