// The default file table on plain files read directly: handles and their slots, reads, seeks
// from every origin, the end flag and the partial-last-element rule, the 512-slot limit and its
// log line, silent failures, operations on empty slots, replacing the table, the directory
// operations, the life cycle, and the tracked memory every open file holds until it is closed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/file_layer.h"
#include "file_test_support.h"

using filetest::PatternBytes;
using filetest::Sjis;
using filetest::WriteBytes;

namespace {

// Room for 512 open files and the test's own descriptors.
void RaiseDescriptorLimit() {
    // Raises the soft limit to 2048, or to the hard limit when that is lower, and only when it is
    // below 2048 and the hard limit allows more.
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < 2048 && limit.rlim_max > limit.rlim_cur) {
        limit.rlim_cur = limit.rlim_max < 2048 ? limit.rlim_max : 2048;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

TEST_F(FileLayerTest, FirstHandleIsTheTagWithSlotZero) {
    WriteBytes("a.bin", PatternBytes(16, 1));
    // A handle is 0xF0000000 ORed with the slot index, so even slot 0 gives a nonzero handle, and
    // 0 is left free to mean failure.
    const uint32_t handle = zq::FileOpen("a.bin", 0, 1, 0);
    EXPECT_EQ(handle, 0xF0000000u);
    const uint32_t second = zq::FileOpen("a.bin", 0, 1, 0);
    // A second open of the same file takes the next slot and gets its own handle.
    EXPECT_EQ(second, 0xF0000001u);
    EXPECT_EQ(zq::FileClose(handle), 0);
    EXPECT_EQ(zq::FileClose(second), 0);
}

TEST_F(FileLayerTest, ReadsTheWholeFileBeforeStartUp) {
    const std::vector<uint8_t> bytes = PatternBytes(1000, 2);
    WriteBytes("data.bin", bytes);
    const uint32_t h = zq::FileOpen("data.bin", 0, 1, 0);
    ASSERT_NE(h, 0u);
    std::vector<uint8_t> got(1000);
    // The default table works before Start: 600 single bytes, then four 100-byte elements that end
    // exactly at byte 1000.
    EXPECT_EQ(zq::FileRead(got.data(), 1, 600, h), 600u);
    EXPECT_EQ(zq::FileTell(h), 600);
    EXPECT_EQ(zq::FileRead(got.data() + 600, 100, 4, h), 4u);
    EXPECT_EQ(zq::FileTell(h), 1000);
    EXPECT_EQ(got, bytes);
    // Ending exactly at the last byte does not set the end flag; only the read that finds nothing
    // does, and then Eof gives -1.
    EXPECT_EQ(zq::FileEof(h), 0);
    EXPECT_EQ(zq::FileRead(got.data(), 1, 1, h), 0u);
    EXPECT_EQ(zq::FileEof(h), -1);
    // A direct stream has no pending work, so the idle check reports 1.
    EXPECT_EQ(zq::FileIdleCheck(h), 1);
    zq::FileClose(h);
}

TEST_F(FileLayerTest, SeeksFromStartCurrentPositionAndEnd) {
    const std::vector<uint8_t> bytes = PatternBytes(256, 3);
    WriteBytes("seek.bin", bytes);
    const uint32_t h = zq::FileOpen("seek.bin", 0, 1, 0);
    ASSERT_NE(h, 0u);
    uint8_t b = 0;

    // Origin 0 counts from the start, 1 from the current position and 2 from the end.
    EXPECT_EQ(zq::FileSeek(h, 100, 0), 0);
    EXPECT_EQ(zq::FileTell(h), 100);
    ASSERT_EQ(zq::FileRead(&b, 1, 1, h), 1u);
    EXPECT_EQ(b, bytes[100]);

    // The one-byte read left the position at 101, so -51 from the current position gives 50.
    EXPECT_EQ(zq::FileSeek(h, -51, 1), 0);
    EXPECT_EQ(zq::FileTell(h), 50);
    ASSERT_EQ(zq::FileRead(&b, 1, 1, h), 1u);
    EXPECT_EQ(b, bytes[50]);

    // -6 from the end of a 256-byte file gives 250.
    EXPECT_EQ(zq::FileSeek(h, -6, 2), 0);
    EXPECT_EQ(zq::FileTell(h), 250);
    ASSERT_EQ(zq::FileRead(&b, 1, 1, h), 1u);
    EXPECT_EQ(b, bytes[250]);

    // A seek clears the end flag.
    EXPECT_EQ(zq::FileSeek(h, 0, 2), 0);
    EXPECT_EQ(zq::FileRead(&b, 1, 1, h), 0u);
    EXPECT_EQ(zq::FileEof(h), -1);
    EXPECT_EQ(zq::FileSeek(h, 0, 0), 0);
    EXPECT_EQ(zq::FileEof(h), 0);
    zq::FileClose(h);
}

TEST_F(FileLayerTest, SeekBeyondTheEndIsAcceptedAndReadsNothing) {
    WriteBytes("short.bin", PatternBytes(10, 4));
    const uint32_t h = zq::FileOpen("short.bin", 0, 1, 0);
    ASSERT_NE(h, 0u);
    // The position can pass the end; the read then delivers nothing, leaves the buffer untouched
    // and keeps the position at 15.
    EXPECT_EQ(zq::FileSeek(h, 15, 0), 0);
    EXPECT_EQ(zq::FileTell(h), 15);
    uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(zq::FileRead(buffer, 1, 4, h), 0u);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(zq::FileTell(h), 15);
    zq::FileClose(h);
}

TEST_F(FileLayerTest, DirectSeekBeforeTheStartFailsAndKeepsThePosition) {
    WriteBytes("short.bin", PatternBytes(10, 5));
    const uint32_t h = zq::FileOpen("short.bin", 0, 1, 0);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(zq::FileSeek(h, 4, 0), 0);
    // 4 - 5 would be -1, so the seek is refused and position 4 stays; an unknown origin such as 7
    // is refused the same way.
    EXPECT_EQ(zq::FileSeek(h, -5, 1), -1);
    EXPECT_EQ(zq::FileTell(h), 4);
    EXPECT_EQ(zq::FileSeek(h, 0, 7), -1);
    EXPECT_EQ(zq::FileTell(h), 4);
    zq::FileClose(h);
}

TEST_F(FileLayerTest, PartialLastElementIsNeverDelivered) {
    const std::vector<uint8_t> bytes = PatternBytes(10, 6);
    WriteBytes("ten.bin", bytes);
    const uint32_t h = zq::FileOpen("ten.bin", 0, 1, 0);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(zq::FileSeek(h, 4, 0), 0);
    uint8_t buffer[40] = {};
    // The position moves only by whole elements delivered: from 4 to 8.
    EXPECT_EQ(zq::FileRead(buffer, 4, 10, h), 1u);  // 6 bytes left: one whole element
    EXPECT_EQ(std::memcmp(buffer, bytes.data() + 4, 4), 0);
    EXPECT_EQ(zq::FileTell(h), 8);
    EXPECT_EQ(zq::FileEof(h), 0);
    EXPECT_EQ(zq::FileRead(buffer, 4, 10, h), 0u);  // 2 bytes left: no whole element
    EXPECT_EQ(zq::FileEof(h), -1);
    // The two bytes that did not fill an element are not consumed.
    EXPECT_EQ(zq::FileTell(h), 8);
    // An element size of zero delivers nothing.
    EXPECT_EQ(zq::FileRead(buffer, 0, 10, h), 0u);
    zq::FileClose(h);
}

TEST_F(FileLayerTest, MissingFileGivesZeroWithoutALogLine) {
    // Start is called first so that failures would reach the log; mark records the log length, and
    // none of these opens, whether direct, cached or no-wait, may add to it.
    Start();
    const size_t mark = ReadLog().size();
    EXPECT_EQ(zq::FileOpen("nothing_here.bin", 0, 1, 0), 0u);
    EXPECT_EQ(zq::FileOpen("no_dir\\nothing.bin", 0, 1, 0), 0u);
    EXPECT_EQ(zq::FileOpen("nothing_here.bin", 1, 1, 0), 0u);
    EXPECT_EQ(zq::FileOpen("nothing_here.bin", 0, 1, 1), 0u);
    EXPECT_TRUE(LogUnchangedSince(mark)) << LogSince(mark);
}

TEST_F(FileLayerTest, DirectoryIsNotAFile) {
    std::filesystem::create_directory("folder");
    // A directory is refused in both direct and cached modes.
    EXPECT_EQ(zq::FileOpen("folder", 0, 1, 0), 0u);
    EXPECT_EQ(zq::FileOpen("folder", 1, 1, 0), 0u);
}

// Reads on them deliver nothing: a count of (size_t)-1 would be taken for bytes read by a decoder.
TEST_F(FileLayerTest, OperationsOnEmptySlotsAndForeignHandlesFail) {
    // The closed file held slot 0; the loop also tries slot 511, which was never opened, 0x200,
    // one past the last slot, and values without the 0xF tag.
    WriteBytes("closed.bin", PatternBytes(16, 3));
    const uint32_t closed = zq::FileOpen("closed.bin", 0, 1, 0);
    ASSERT_EQ(zq::FileClose(closed), 0);
    for (const uint32_t h : {0xF0000000u, 0xF00001FFu, 0xF0000200u, 0u, 5u, 0xE0000000u, closed}) {
        EXPECT_EQ(zq::FileClose(h), -1);
        EXPECT_EQ(zq::FileTell(h), -1);
        EXPECT_EQ(zq::FileSeek(h, 0, 0), -1);
        uint8_t b;
        EXPECT_EQ(zq::FileRead(&b, 1, 1, h), 0u);
        // For a bad handle Eof gives -1, the same value it gives at the end of a file.
        EXPECT_EQ(zq::FileEof(h), -1);
        EXPECT_EQ(zq::FileIdleCheck(h), -1);
    }
}

TEST_F(FileLayerTest, OpenFailsPastFiveHundredTwelveFilesWithTheLimitLine) {
    // Raised first so that the 512 opens run into the table's limit and not into the process's
    // descriptor limit.
    RaiseDescriptorLimit();
    Start();
    WriteBytes("many.bin", PatternBytes(8, 7));
    std::vector<uint32_t> handles;
    // Slots are handed out in order, so open number i gets the tag ORed with i.
    for (int i = 0; i < zq::kOpenFileSlots; ++i) {
        const uint32_t h = zq::FileOpen("many.bin", 0, 1, 0);
        ASSERT_EQ(h, 0xF0000000u | static_cast<uint32_t>(i));
        handles.push_back(h);
    }
    const size_t mark = ReadLog().size();
    EXPECT_EQ(zq::FileOpen("many.bin", 0, 1, 0), 0u);
    // The limit line is logged in Shift-JIS and ends in CR LF, so the expected text is converted
    // before the search.
    EXPECT_NE(LogSince(mark).find(Sjis("同時に開けるファイルの数が限界を超えました\r\n")), std::string::npos);

    // A closed slot is the lowest free one and is taken again.
    EXPECT_EQ(zq::FileClose(handles[300]), 0);
    EXPECT_EQ(zq::FileClose(handles[7]), 0);
    // The lowest free slot is taken first, so slot 7 is reused before slot 300 (0x12C), whatever
    // the order of closing.
    EXPECT_EQ(zq::FileOpen("many.bin", 0, 1, 0), 0xF0000007u);
    EXPECT_EQ(zq::FileOpen("many.bin", 0, 1, 0), 0xF000012Cu);
    // The reopened files got back the very handle values stored at positions 7 and 300, so closing
    // every stored handle closes them too.
    for (const uint32_t h : handles) EXPECT_EQ(zq::FileClose(h), 0);
}

TEST_F(FileLayerTest, ClosingEveryStreamFreesEveryTrackedAllocation) {
    // Start comes before the totals are read so that allocations are tracked; the direct, cached
    // and no-wait files, the memory stream and the search below must all be freed by the end.
    Start();
    WriteBytes("big.bin", PatternBytes(300000, 8));
    const std::vector<uint8_t> small = PatternBytes(64, 9);
    const filetest::Totals before = ReadTotals();
    ASSERT_GE(before.count, 0);

    const uint32_t direct = zq::FileOpen("big.bin", 0, 1, 0);
    const uint32_t cached = zq::FileOpen("big.bin", 1, 1, 0);
    const uint32_t noWait = zq::FileOpen("big.bin", 0, 1, 1);
    ASSERT_NE(direct, 0u);
    ASSERT_NE(cached, 0u);
    ASSERT_NE(noWait, 0u);
    zq::MemoryStream *memory = zq::CreateMemoryStream(small.data(), 64);
    ASSERT_NE(memory, nullptr);
    zq::FileInfo info;
    const intptr_t search = zq::FindFirst("*.bin", &info);
    ASSERT_NE(search, -1);

    const filetest::Totals open = ReadTotals();
    // The cached file holds at least a whole read cache while it is open.
    EXPECT_GE(open.size, before.size + zq::kReadCacheSize);
    EXPECT_GT(open.count, before.count);

    std::vector<uint8_t> buffer(200000);
    // Reading 200000 bytes through the cached and no-wait files fills their buffers before they
    // are closed.
    EXPECT_EQ(zq::FileRead(buffer.data(), 1, buffer.size(), cached), buffer.size());
    EXPECT_EQ(zq::FileRead(buffer.data(), 1, buffer.size(), noWait), buffer.size());
    // The direct file and the memory stream are closed through their stream operations rather than
    // FileClose, so those paths are covered as well.
    zq::StreamSource file = zq::FileSource(direct);
    EXPECT_EQ(file.ops.Close(file.data), 0);
    zq::StreamSource mem = zq::MemorySource(memory);
    EXPECT_EQ(mem.ops.Close(mem.data), 0);
    EXPECT_EQ(zq::FileClose(cached), 0);
    EXPECT_EQ(zq::FileClose(noWait), 0);  // waits for the pending read
    EXPECT_EQ(zq::FindEnd(search), 0);

    // Equal totals mean the allocation count and size are both back where they started.
    EXPECT_EQ(ReadTotals(), before);
}

TEST_F(FileLayerTest, FileStreamOpsForwardToTheCurrentTable) {
    const std::vector<uint8_t> bytes = PatternBytes(100, 10);
    WriteBytes("ops.bin", bytes);
    const uint32_t h = zq::FileOpen("ops.bin", 0, 1, 0);
    ASSERT_NE(h, 0u);
    zq::StreamSource source = zq::FileSource(h);
    // The source's operations pass the handle kept in source.data to the current table.
    EXPECT_EQ(source.ops.Seek(source.data, 10, 0), 0);
    EXPECT_EQ(source.ops.Tell(source.data), 10);
    uint16_t words[5];
    // Five 2-byte elements read the ten bytes from offset 10 onward.
    EXPECT_EQ(source.ops.Read(words, 2, 5, source.data), 5u);
    EXPECT_EQ(std::memcmp(words, bytes.data() + 10, 10), 0);
    EXPECT_EQ(source.ops.Eof(source.data), 0);
    EXPECT_EQ(source.ops.IdleCheck(source.data), 1);
    EXPECT_EQ(source.ops.Close(source.data), 0);
    // Closing through the operations empties the slot, so the handle is no longer valid.
    EXPECT_EQ(zq::FileTell(h), -1);
}

namespace {

// Counts calls that reach CustomOpen; the handle it returns has no 0xF tag, which tells its
// results apart from the default table's.
int g_customOpens = 0;
uint32_t CustomOpen(const char *, int, int, int) {
    ++g_customOpens;
    return 0x1234u;
}

}  // namespace

TEST_F(FileLayerTest, SetFileStreamTableCopiesSlotsAndNullRestoresTheDefault) {
    WriteBytes("t.bin", PatternBytes(4, 11));
    // Starting from the current table keeps every other entry at its default.
    zq::FileStreamTable custom = zq::CurrentFileStreamTable();
    custom.Open = CustomOpen;
    zq::SetFileStreamTable(&custom);
    // Clearing the local copy afterwards must not change the installed table, as the next open
    // shows.
    custom.Open = nullptr;  // the table was copied, not referenced
    g_customOpens = 0;
    EXPECT_EQ(zq::FileOpen("t.bin", 0, 1, 0), 0x1234u);
    EXPECT_EQ(g_customOpens, 1);

    // A null table puts the default back: the handle carries the tag again and the counter stays
    // at 1.
    zq::SetFileStreamTable(nullptr);
    const uint32_t h = zq::FileOpen("t.bin", 0, 1, 0);
    EXPECT_EQ(h & 0xF0000000u, 0xF0000000u);
    EXPECT_EQ(g_customOpens, 1);
    zq::FileClose(h);
}

TEST_F(FileLayerTest, StartUpInstallsTheDefaultTable) {
    zq::FileStreamTable custom = zq::CurrentFileStreamTable();
    custom.Open = CustomOpen;
    zq::SetFileStreamTable(&custom);
    // Start installs the default table and replaces the custom one.
    Start();
    EXPECT_NE(zq::CurrentFileStreamTable().Open, CustomOpen);
    EXPECT_EQ(zq::GetFileStreamOps()->Read != nullptr && zq::GetMemoryStreamOps()->Read != nullptr, true);
}

TEST_F(FileLayerTest, SetDirAndGetDirWorkInShiftJisAndIgnoreCase) {
    std::filesystem::create_directories("Sub/日本語");
    char start[300];
    // The working directory starts at the scratch folder.
    ASSERT_EQ(zq::FileGetDir(start), 0);
    EXPECT_EQ(std::string(start), scratch_.string());

    // "sub" finds Sub ignoring case.
    ASSERT_EQ(zq::FileSetDir("sub"), 0);
    EXPECT_EQ(std::filesystem::current_path(), scratch_ / "Sub");
    ASSERT_EQ(zq::FileSetDir(Sjis("日本語").c_str()), 0);
    char now[300];
    ASSERT_EQ(zq::FileGetDir(now), 0);
    // FileGetDir reports the directory in Shift-JIS.
    EXPECT_EQ(std::string(now), Sjis((scratch_ / "Sub/日本語").string().c_str()));
    // Backslash separators are accepted here too, going up two levels.
    EXPECT_EQ(zq::FileSetDir("..\\.."), 0);
    EXPECT_EQ(std::filesystem::current_path(), scratch_);
    // A missing directory fails with -1 and leaves the working directory unchanged.
    EXPECT_EQ(zq::FileSetDir("missing"), -1);
    EXPECT_EQ(std::filesystem::current_path(), scratch_);
}

TEST_F(FileLayerTest, BackslashesAndCaseDoNotMatterInPaths) {
    const std::vector<uint8_t> bytes = PatternBytes(32, 12);
    WriteBytes("Dir/File.TXT", bytes);
    WriteBytes("GAZUMO/hit.wav", bytes);
    // Each spelling uses backslashes, other cases, a doubled separator or "." components, and must
    // reach the same file.
    for (const char *path : {"dir\\file.txt", "DIR\\FILE.TXT", "Dir/File.TXT", "dir//file.txt", ".\\dir\\.\\File.txt",
                             "GAZUMO\\hit.wav", "gazumo\\HIT.WAV"}) {
        const uint32_t h = zq::FileOpen(path, 0, 1, 0);
        ASSERT_NE(h, 0u) << path;
        std::vector<uint8_t> got(32);
        EXPECT_EQ(zq::FileRead(got.data(), 32, 1, h), 1u) << path;
        EXPECT_EQ(got, bytes) << path;
        zq::FileClose(h);
    }
    // An absolute path with backslashes also opens, here in cached mode.
    const std::string absolute = scratch_.string() + "\\DIR\\file.txt";
    const uint32_t h = zq::FileOpen(absolute.c_str(), 1, 1, 0);
    EXPECT_NE(h, 0u);
    zq::FileClose(h);
    // A path that continues past a file, as if the file were a folder, fails.
    EXPECT_EQ(zq::FileOpen("dir\\file.txt\\more", 0, 1, 0), 0u);
}

// Lookups ignoring case keep a folder's listing while the folder is unchanged: a file made after
// a lookup, at once or a while later, is found by the next one.
TEST_F(FileLayerTest, FilesMadeAfterALookupIgnoringCaseAreFound) {
    // Each wait uses its own folder, so no listing is shared between passes.
    for (const int waitMs : {0, 20, 60, 120, 300}) {
        SCOPED_TRACE(testing::Message() << "made " << waitMs << " ms after the lookups");
        const std::string dir = "made_after_" + std::to_string(waitMs);
        WriteBytes(dir + "/Other.txt", PatternBytes(4, 15));
        const std::string missing = dir + "\\NEW.TXT";
        for (int i = 0; i < 3; ++i) {
            // Three failing lookups spaced half the wait apart, so that the folder's listing has
            // been read, and perhaps kept, before the file appears.
            EXPECT_EQ(zq::FileOpen(missing.c_str(), 0, 1, 0), 0u);
            usleep(static_cast<useconds_t>(waitMs) * 1000 / 2);
        }
        // Written in lowercase so that only a lookup ignoring case finds it as NEW.TXT.
        WriteBytes(dir + "/new.txt", PatternBytes(4, 16));
        const uint32_t h = zq::FileOpen(missing.c_str(), 0, 1, 0);
        EXPECT_NE(h, 0u);
        zq::FileClose(h);
    }
}

TEST_F(FileLayerTest, ShiftJisNamesWithBackslashSecondBytesOpen) {
    // 表 is 0x95 0x5C in Shift-JIS: its second byte is a backslash that separates nothing.
    const std::vector<uint8_t> bytes = PatternBytes(20, 13);
    WriteBytes("表示/ソフト.dat", bytes);
    const std::string path = Sjis("表示\\ソフト.dat");
    // Confirms that byte 1 really is 0x5C, so the test covers a backslash inside a character.
    ASSERT_EQ(static_cast<unsigned char>(path[1]), 0x5C);
    const uint32_t h = zq::FileOpen(path.c_str(), 0, 1, 0);
    ASSERT_NE(h, 0u);
    std::vector<uint8_t> got(20);
    EXPECT_EQ(zq::FileRead(got.data(), 1, 20, h), 20u);
    EXPECT_EQ(got, bytes);
    zq::FileClose(h);
}

TEST_F(FileLayerTest, FullWidthLettersMatchIgnoringCase) {
    // The name is written to disk in UTF-8 and looked up in Shift-JIS with lowercase full-width
    // letters and an uppercase extension.
    WriteBytes("ＡＢＣ.txt", PatternBytes(4, 14));
    const uint32_t h = zq::FileOpen(Sjis("ａｂｃ.TXT").c_str(), 0, 1, 0);
    EXPECT_NE(h, 0u);
    zq::FileClose(h);
}
