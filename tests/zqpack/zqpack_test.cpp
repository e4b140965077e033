// The packer as a program: exit codes and messages, the archive beside the folder and nothing under
// its name when writing fails (a full disk, an unreadable tree), the same archive for the same
// tree, names that differ only in case refused, and list, extract and verify with and without
// the key.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/file_test_support.h"

using filetest::PatternBytes;
using filetest::WriteBytes;

namespace {

namespace fs = std::filesystem;

// The packer's exit code, or -1 when the pipe could not be opened or the shell did not exit
// normally.
struct PackerRun {
    int status;
    std::string output;  // standard output and error together
};

// Runs a shell command line with the packer as "$ZQPACK".
PackerRun RunPacker(const std::string &arguments, const std::string &prefix = "") {
    // The prefix runs in the same shell before the packer, so a line such as "ulimit -f 256; "
    // limits only this run; 2>&1 folds the packer's error messages into what the pipe returns.
    const std::string command = prefix + "ZQPACK='" ZQPACK_PATH "'; \"$ZQPACK\" " + arguments + " 2>&1";
    PackerRun run{-1, ""};
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
    const int status = pclose(pipe);
    // WEXITSTATUS holds only after a normal exit; a death by signal becomes -1, which no test
    // expects.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A missing file reads as an empty vector, so a comparison against it fails instead of throwing.
std::vector<uint8_t> ReadDisk(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names in the folder of the archive other than the given ones: left-over temporary files.
std::vector<std::string> StrayFiles(const std::vector<std::string> &expected) {
    std::vector<std::string> stray;
    // Lists the current directory, which SetUp has made the scratch folder, so only the test's own
    // tree and the archive are expected there.
    for (const auto &entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) stray.push_back(name);
    }
    return stray;
}

class ZqpackTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "zqpack_XXXXXX";
        // mkdtemp replaces the X's in place, so name then holds the folder actually created.
        ASSERT_NE(mkdtemp(name), nullptr);
        // The working directory is kept before changing into the scratch folder so TearDown can
        // step back out and remove it whole.
        home_ = fs::current_path();
        scratch_ = home_ / name;
        fs::current_path(scratch_);
        // A compressible file, a file in a subfolder and an empty file: the kinds of entry the
        // listing, verification and extraction checks look for.
        WriteBytes("Data/a.txt", std::vector<uint8_t>(5000, 'a'));
        WriteBytes("Data/Sub/b.bin", PatternBytes(3000, 1));
        WriteBytes("Data/empty", {});
    }
    void TearDown() override {
        fs::current_path(home_);
        fs::remove_all(scratch_);
    }
    fs::path home_, scratch_;
};

}  // namespace

TEST_F(ZqpackTest, PacksBesideTheFolderListsVerifiesAndExtractsItBack) {
    // The trailing slash must not change the archive's name: it still lands beside the folder as
    // Data.ZQR.
    PackerRun run = RunPacker("Data/");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(fs::exists("Data.ZQR"));
    // Nothing else in the folder shows the temporary file was renamed rather than left beside the
    // archive.
    EXPECT_EQ(StrayFiles({"Data", "Data.ZQR"}), std::vector<std::string>{});
    run = RunPacker("-l Data.ZQR");
    EXPECT_EQ(run.status, 0) << run.output;
    // Each line is the size right-aligned in ten columns, two spaces, then the path with '/'
    // separators; a folder shows size 0 and a trailing slash.
    for (const char *line : {"      5000  a.txt\n", "         0  Sub/\n", "      3000  Sub/b.bin\n", "         0  empty\n"}) {
        EXPECT_NE(run.output.find(line), std::string::npos) << line << " in\n" << run.output;
    }
    run = RunPacker("-t Data.ZQR");
    EXPECT_EQ(run.status, 0) << run.output;
    // Three files: the folder Sub is not counted, the empty file is.
    EXPECT_NE(run.output.find("3 files checked, 0 bad"), std::string::npos) << run.output;
    run = RunPacker("-x Data.ZQR Out");
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char *name : {"a.txt", "Sub/b.bin", "empty"}) EXPECT_EQ(ReadDisk(fs::path("Out") / name), ReadDisk(fs::path("Data") / name)) << name;
}

TEST_F(ZqpackTest, TheSameTreeGivesTheSameArchive) {
    ASSERT_EQ(RunPacker("Data").status, 0);
    const std::vector<uint8_t> first = ReadDisk("Data.ZQR");
    ASSERT_EQ(RunPacker("Data").status, 0);
    // Byte-for-byte equality holds because the writer sorts names and writes access times from
    // write times.
    EXPECT_TRUE(ReadDisk("Data.ZQR") == first);
}

TEST_F(ZqpackTest, AKeyedArchiveNeedsItsKey) {
    ASSERT_EQ(RunPacker("-k gazumo Data").status, 0);
    PackerRun run = RunPacker("-l Data.ZQR");
    // Without the key the archive is refused as a whole, with exit 1, rather than listed as
    // garbage.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("not an archive"), std::string::npos) << run.output;
    EXPECT_EQ(RunPacker("-k gazumo -t Data.ZQR").status, 0);
}

TEST_F(ZqpackTest, FailuresExitWith1AndLeaveNoArchiveBehind) {
    ASSERT_EQ(RunPacker("Data").status, 0);
    const std::vector<uint8_t> before = ReadDisk("Data.ZQR");
    // A megabyte of patterned data, added after the good archive, makes the new archive large
    // enough for the file size limit below to stop its writing.
    WriteBytes("Data/noise.bin", PatternBytes(1 << 20, 2));
    struct Case {
        const char *what;
        std::string prefix;
        std::string arguments;
        const char *message;
    };
    const Case cases[] = {
        // A file size limit makes writes fail as a full disk does.
        {"a full disk", "ulimit -f 256; ", "Data", "cannot write"},
        {"a missing folder", "", "Missing", "cannot read"},
        {"a file given as the folder", "", "Data/a.txt", "not a directory"},
    };
    for (const Case &c : cases) {
        const PackerRun run = RunPacker(c.arguments, c.prefix);
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
    }
    // Every failure above came after the earlier archive existed; it stays unchanged because the
    // writer replaces it only by renaming a finished temporary file.
    EXPECT_TRUE(ReadDisk("Data.ZQR") == before) << "the earlier archive stays as it was";
    EXPECT_EQ(StrayFiles({"Data", "Data.ZQR"}), std::vector<std::string>{});
    // A dangling link: the scanner follows links, so it cannot read the target and must name the
    // link in its message.
    fs::create_symlink("nowhere", "Data/broken");
    const PackerRun broken = RunPacker("Data");
    EXPECT_EQ(broken.status, 1) << broken.output;
    EXPECT_NE(broken.output.find("cannot read Data/broken"), std::string::npos) << broken.output;
}

TEST_F(ZqpackTest, NamesThatDifferOnlyInCaseAreRefused) {
    // A.TXT beside a.txt: both exist on a case-sensitive disk but would differ only in case inside
    // the archive.
    WriteBytes("Data/A.TXT", {'x'});
    const PackerRun run = RunPacker("Data");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("differs from it only in case"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists("Data.ZQR"));
}

TEST_F(ZqpackTest, ACorruptEntryFailsVerification) {
    // 100000 identical bytes make a.txt compress. Names sort by bytes, so the root's Sub comes
    // before a.txt, but a folder has no data; a.txt's block is the first thing after the 24-byte
    // header, and offset 30 falls inside it.
    WriteBytes("Data/a.txt", std::vector<uint8_t>(100000, 'a'));
    ASSERT_EQ(RunPacker("Data").status, 0);
    std::vector<uint8_t> archive = ReadDisk("Data.ZQR");
    archive[30] ^= 0x55;  // inside the first entry's compressed block
    WriteBytes("Data.ZQR", archive);
    const PackerRun run = RunPacker("-t Data.ZQR");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("a.txt"), std::string::npos) << run.output;
}

TEST_F(ZqpackTest, BadUsageExitsWith2) {
    // No arguments, -l without an archive, an unknown option and two folders are each usage
    // errors, exit 2.
    for (const char *arguments : {"", "-l", "-q Data", "Data Other"}) EXPECT_EQ(RunPacker(arguments).status, 2) << arguments;
}
