// The find operations of the default table: wildcard patterns over a directory resolved like any
// path, names compared ignoring case, Shift-JIS names, sizes, directory flags and local dates.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/path_resolve.h"
#include "core/timing.h"
#include "platform/sjis.h"
#include "file_test_support.h"

using filetest::PatternBytes;
using filetest::Sjis;
using filetest::WriteBytes;

namespace {

// Every name a pattern finds, each with its FileInfo checked against stat().
std::set<std::string> FindAll(const char *pattern, const std::filesystem::path &directory) {
    // Runs FindFirst and then FindNext until a call returns nonzero, collecting each name; a -1
    // from FindFirst returns an empty set without calling FindEnd. Every entry is also checked
    // against stat() on `directory`, so `directory` must be the real folder the pattern resolves
    // to.
    std::set<std::string> names;
    zq::FileInfo info;
    const intptr_t search = zq::FindFirst(pattern, &info);
    if (search == -1) return names;
    do {
        // Names are kept as the Shift-JIS bytes the search reports, which is why the expected sets
        // are built through Names.
        names.insert(info.name);
        char utf8[1024];
        // The reported name is Shift-JIS while the disk holds UTF-8 names, so it is converted
        // before stat() can find the entry.
        zq::SjisToUtf8(info.name, utf8, sizeof utf8);
        struct stat st;
        EXPECT_EQ(stat((directory / utf8).c_str(), &st), 0) << utf8;
        EXPECT_EQ(info.isDirectory, S_ISDIR(st.st_mode) ? 1 : 0) << utf8;
        EXPECT_EQ(info.sizeLow, static_cast<uint32_t>(st.st_size)) << utf8;
        // The files written here are far below 4 GiB, so the high word of the size must be zero.
        EXPECT_EQ(info.sizeHigh, 0u) << utf8;
        DateRecord written;
        // DateFromTime turns the stat() modification time into local date fields, which must match
        // field by field to the second.
        zq::DateFromTime(st.st_mtime, &written);
        EXPECT_EQ(info.lastWritten.year, written.year);
        EXPECT_EQ(info.lastWritten.month, written.month);
        EXPECT_EQ(info.lastWritten.day, written.day);
        EXPECT_EQ(info.lastWritten.hour, written.hour);
        EXPECT_EQ(info.lastWritten.minute, written.minute);
        EXPECT_EQ(info.lastWritten.second, written.second);
        // The creation date is only checked to be no earlier than 1970; no exact value is
        // compared.
        EXPECT_GE(info.created.year, 1970);
    } while (zq::FindNext(search, &info) == 0);
    // Once the walk has ended, a further FindNext still gives -1, and ending the search still
    // succeeds.
    EXPECT_EQ(zq::FindNext(search, &info), -1);
    EXPECT_EQ(zq::FindEnd(search), 0);
    return names;
}

// Converts UTF-8 literals to Shift-JIS so they compare equal to what FindAll collects.
std::set<std::string> Names(std::initializer_list<const char *> utf8) {
    std::set<std::string> out;
    for (const char *name : utf8) out.insert(Sjis(name));
    return out;
}

}  // namespace

class FileFindTest : public FileLayerTest {
protected:
    // Five files with distinct sizes (11, 222, 3333, 4 and 5 bytes) and an empty Sub folder,
    // written relative to the scratch directory; data_ holds the absolute folder that FindAll
    // passes to stat().
    void SetUp() override {
        FileLayerTest::SetUp();
        WriteBytes("Data/One.txt", PatternBytes(11, 41));
        WriteBytes("Data/two.TXT", PatternBytes(222, 42));
        WriteBytes("Data/three.bmp", PatternBytes(3333, 43));
        WriteBytes("Data/README", PatternBytes(4, 44));
        WriteBytes("Data/日本語.txt", PatternBytes(5, 45));
        std::filesystem::create_directory("Data/Sub");
        data_ = scratch_ / "Data";
    }
    std::filesystem::path data_;
};

TEST_F(FileFindTest, StarDotExtensionMatchesIgnoringCase) {
    // The lowercase folder name still finds Data, and the extension matches ignoring case, so
    // two.TXT is found and README is not.
    EXPECT_EQ(FindAll("data\\*.txt", data_), Names({"One.txt", "two.TXT", "日本語.txt"}));
    EXPECT_EQ(FindAll("DATA/*.Bmp", data_), Names({"three.bmp"}));
}

TEST_F(FileFindTest, StarAndStarDotStarListEverythingWithDotEntries) {
    // "*.*" also matches README and Sub, which have no dot, and both patterns report the "." and
    // ".." entries.
    const std::set<std::string> all = Names({".", "..", "One.txt", "two.TXT", "three.bmp", "README", "日本語.txt", "Sub"});
    EXPECT_EQ(FindAll("data\\*", data_), all);
    EXPECT_EQ(FindAll("data\\*.*", data_), all);
}

TEST_F(FileFindTest, QuestionMarkIsOneCharacterEvenADoubleByteOne) {
    EXPECT_EQ(FindAll("data\\t?o.txt", data_), Names({"two.TXT"}));
    EXPECT_EQ(FindAll(Sjis("data\\日?語.*").c_str(), data_), Names({"日本語.txt"}));
    // Three question marks match exactly three characters before any extension, counting 日本語 as
    // three, so three and README are left out.
    EXPECT_EQ(FindAll("data\\???.*", data_), Names({"One.txt", "two.TXT", "Sub", "日本語.txt"}));
}

TEST_F(FileFindTest, APlainNameFindsThatEntryAndDirectoriesAreFlagged) {
    // A name without wildcards matches ignoring case and reports the spelling found on disk.
    EXPECT_EQ(FindAll("data\\readme", data_), Names({"README"}));
    zq::FileInfo info;
    const intptr_t search = zq::FindFirst("DATA\\SUB", &info);
    ASSERT_NE(search, -1);
    EXPECT_STREQ(info.name, "Sub");
    EXPECT_EQ(info.isDirectory, 1);
    // A plain name finds a single entry, so the first FindNext already ends the search, even with
    // a null info.
    EXPECT_EQ(zq::FindNext(search, nullptr), -1);
    EXPECT_EQ(zq::FindEnd(search), 0);
}

TEST_F(FileFindTest, FindsInTheCurrentDirectoryWithoutASeparator) {
    // Moving into Data makes the patterns below resolve against it, with no separator or with only
    // a leading ".\".
    std::filesystem::current_path(data_);
    EXPECT_EQ(FindAll("*.bmp", data_), Names({"three.bmp"}));
    EXPECT_EQ(FindAll(".\\one.*", data_), Names({"One.txt"}));
}

TEST_F(FileFindTest, NothingMatchingGivesMinusOne) {
    zq::FileInfo info;
    // Each case fails at FindFirst: no match, a missing folder, an empty name after the separator,
    // and no match with a null info; the -1 handle is then refused by FindNext and FindEnd.
    EXPECT_EQ(zq::FindFirst("data\\*.wav", &info), -1);
    EXPECT_EQ(zq::FindFirst("nowhere\\*", &info), -1);
    EXPECT_EQ(zq::FindFirst("data\\", &info), -1);
    EXPECT_EQ(zq::FindFirst("data\\*.wav", nullptr), -1);
    EXPECT_EQ(zq::FindNext(-1, &info), -1);
    EXPECT_EQ(zq::FindEnd(-1), -1);
}

TEST_F(FileFindTest, NullInfoStillAdvances) {
    // There are three .txt entries: the first is taken by FindFirst, the next two by FindNext, and
    // the fourth call finds nothing.
    const intptr_t search = zq::FindFirst("data\\*.txt", nullptr);
    ASSERT_NE(search, -1);
    EXPECT_EQ(zq::FindNext(search, nullptr), 0);
    EXPECT_EQ(zq::FindNext(search, nullptr), 0);
    EXPECT_EQ(zq::FindNext(search, nullptr), -1);
    EXPECT_EQ(zq::FindEnd(search), 0);
}

TEST(PathResolveTest, SplitsOnBothSeparatorsButNotInsideDoubleByteCharacters) {
    // Both separators become '/', repeated ones collapse, and a trailing one is dropped, while a
    // leading one is kept.
    EXPECT_EQ(zq::FileSystemPath("a\\b/c"), "a/b/c");
    EXPECT_EQ(zq::FileSystemPath("\\a\\\\b\\"), "/a/b");
    EXPECT_EQ(zq::FileSystemPath("save\\s.dat"), "save/s.dat");
    // The second byte of 表 is 0x5C, yet it is not split there; the result comes back as UTF-8.
    EXPECT_EQ(zq::FileSystemPath(Sjis("表\\示").c_str()), "表/示");
    // LastPathSeparator gives a byte index: 1 for the real backslash, and npos when the only 0x5C
    // is the tail of a double-byte character.
    EXPECT_EQ(zq::LastPathSeparator(Sjis("a\\表").c_str()), 1u);
    EXPECT_EQ(zq::LastPathSeparator(Sjis("表").c_str()), std::string::npos);
}

TEST(PathResolveTest, NamesCompareIgnoringCase) {
    EXPECT_TRUE(zq::NamesEqualIgnoringCase("File.TXT", "file.txt"));
    // Full-width and Greek letters fold too, as these UTF-8 literals show.
    EXPECT_TRUE(zq::NamesEqualIgnoringCase("ＡＢＣ", "ａｂｃ"));
    EXPECT_TRUE(zq::NamesEqualIgnoringCase("Ωmega", "ωMEGA"));
    EXPECT_FALSE(zq::NamesEqualIgnoringCase("file", "files"));
    // Bytes without a case partner compare only to themselves.
    EXPECT_FALSE(zq::NamesEqualIgnoringCase("\xff", "\xfe"));
    EXPECT_TRUE(zq::NameMatchesPattern("hit.wav", "*.WAV"));
    // The star must give up its first match "ab" and retry further on before "abd" lines up at the
    // end.
    EXPECT_TRUE(zq::NameMatchesPattern("abcabd", "*abd"));
    // "readme.*" matches a name with no dot, but a pattern without a star must cover the whole
    // name.
    EXPECT_TRUE(zq::NameMatchesPattern("README", "readme.*"));
    EXPECT_FALSE(zq::NameMatchesPattern("README", "read"));
}

// A directory that had been left alone for a while keeps its listing between lookups; adding,
// renaming or removing an entry changes its time, so the next lookup sees the change. A directory
// changed just now is read on every lookup. Both ways give what a fresh read would.
TEST_F(FileFindTest, CaseInsensitiveLookupsFollowChangesToTheDirectory) {
    namespace fs = std::filesystem;
    // Each pass uses its own folder, so the settled and changed-just-now listings never share
    // state.
    for (const bool settled : {true, false}) {
        SCOPED_TRACE(settled ? "settled" : "changed just now");
        const fs::path dir = scratch_ / (settled ? "Old" : "New");
        fs::create_directory(dir);
        WriteBytes((dir / "Picture.BMP").string(), PatternBytes(3, 1));
        // Sets the folder's modification time an hour back only in the settled pass, and it is
        // called after every change so the folder still looks settled.
        const auto age = [&] {
            if (settled) fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::hours(1));
        };
        age();
        const std::string base = dir.string() + "/";
        // An existing name in another case resolves to the spelling on disk; a missing one comes
        // back exactly as given.
        EXPECT_EQ(zq::ResolveFilePath((base + "PICTURE.bmp").c_str()), base + "Picture.BMP");
        EXPECT_EQ(zq::ResolveFilePath((base + "picture_a.bmp").c_str()), base + "picture_a.bmp");

        WriteBytes((dir / "Picture_A.bmp").string(), PatternBytes(3, 2));
        age();
        // The added file must show up, so the listing kept from the earlier lookup must not be
        // reused unchanged.
        EXPECT_EQ(zq::ResolveFilePath((base + "picture_a.bmp").c_str()), base + "Picture_A.bmp");
        fs::rename(dir / "Picture.BMP", dir / "other.bmp");
        age();
        // After the rename the old name no longer exists and is returned as given, while the new
        // name resolves to its disk spelling.
        EXPECT_EQ(zq::ResolveFilePath((base + "PICTURE.bmp").c_str()), base + "PICTURE.bmp");
        EXPECT_EQ(zq::ResolveFilePath((base + "OTHER.BMP").c_str()), base + "other.bmp");
        fs::remove(dir / "Picture_A.bmp");
        age();
        EXPECT_EQ(zq::ResolveFilePath((base + "picture_a.bmp").c_str()), base + "picture_a.bmp");
    }
}
