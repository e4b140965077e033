// Whole-file writes: the new content replaces the old in one step, and every failure - a missing
// folder, a folder in the file's place, a write cut short by a full disk (a file size limit in a
// child process), a writer killed at any moment - leaves the old file complete and no temporary
// file behind, with errno and a log line saying why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "file_test_support.h"

using filetest::PatternBytes;
using filetest::ReadBytes;
using filetest::WriteBytes;

namespace {

namespace fs = std::filesystem;

// The names in a folder, so that a temporary file left behind shows.
std::vector<std::string> Names(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs body in a child process and returns its exit code (-signal when a signal ended it).
template <typename Body>
int InChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

class FileWriteTest : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        Start();
    }
};

}  // namespace

TEST_F(FileWriteTest, ReplacesTheWholeFileAndLeavesNothingElse) {
    WriteBytes("data/score.bin", PatternBytes(1000, 1));
    const std::vector<uint8_t> next = PatternBytes(4, 2);
    ASSERT_EQ(FileWriteWhole("data\\score.bin", next.data(), next.size()), 0);
    EXPECT_EQ(ReadBytes("data/score.bin"), next);
    EXPECT_EQ(Names("data"), std::vector<std::string>{"score.bin"});

    // A new file, an empty content, and a name matched ignoring case as the readers match it, whose
    // permissions stay.
    ASSERT_EQ(FileWriteWhole("data/new.bin", nullptr, 0), 0);
    EXPECT_TRUE(ReadBytes("data/new.bin").empty());
    fs::permissions("data/score.bin", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(FileWriteWhole("DATA/SCORE.BIN", next.data(), 2), 0);
    EXPECT_EQ(fs::status("data/score.bin").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadBytes("data/score.bin"), std::vector<uint8_t>(next.begin(), next.begin() + 2));
    EXPECT_EQ(Names("data"), (std::vector<std::string>{"new.bin", "score.bin"}));
}

TEST_F(FileWriteTest, FailuresKeepTheOldFileAndSayWhy) {
    const std::vector<uint8_t> old = PatternBytes(4, 3);
    const std::vector<uint8_t> next = PatternBytes(4096, 4);
    WriteBytes("keep/score.bin", old);
    fs::create_directories("keep/folder.bin");
    struct Case {
        const char *what;
        const char *path;
        int error;
    };
    const Case cases[] = {
        {"missing folder", "absent/score.bin", ENOENT},
        {"a folder in the file's place", "keep/folder.bin", EISDIR},
        {"a file in the folder's place", "keep/score.bin/x", ENOTDIR},
        {"no path", "", EINVAL},
    };
    for (const Case &c : cases) {
        const size_t mark = ReadLog().size();
        errno = 0;
        EXPECT_EQ(FileWriteWhole(c.path, next.data(), next.size()), -1) << c.what;
        EXPECT_EQ(errno, c.error) << c.what;
        EXPECT_NE(LogSince(mark).find(InShiftJis("の書き出しに失敗しました")), std::string::npos) << c.what;
    }
    EXPECT_FALSE(fs::exists("absent"));
    EXPECT_EQ(ReadBytes("keep/score.bin"), old);
    EXPECT_TRUE(fs::is_directory("keep/folder.bin"));
    EXPECT_EQ(Names("keep"), (std::vector<std::string>{"folder.bin", "score.bin"}));
}

// A disk that fills during the write: the file size limit stops it after two bytes (EFBIG, as
// ENOSPC would), in a child process so that the limit stays there.
TEST_F(FileWriteTest, WriteCutShortKeepsTheOldFile) {
    const std::vector<uint8_t> old = PatternBytes(4, 5);
    const std::vector<uint8_t> next = PatternBytes(4096, 6);
    WriteBytes("full/score.bin", old);
    const int code = InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {2, 2};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        if (FileWriteWhole("full/score.bin", next.data(), next.size()) != -1) return 11;
        return errno == EFBIG ? 0 : 12;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadBytes("full/score.bin"), old);
    EXPECT_EQ(Names("full"), std::vector<std::string>{"score.bin"});
}

// Writers killed at moments spread over the write: the file is always one complete content, the
// old or the new. A writer killed mid-way may leave its temporary file, never a part of one in the
// file's place; the next write of the file removes what dead writers left.
TEST_F(FileWriteTest, KilledWritersLeaveOneCompleteContent) {
    const std::vector<uint8_t> first = PatternBytes(4 << 20, 7);
    const std::vector<uint8_t> second = PatternBytes(4 << 20, 8);
    WriteBytes("kill/big.bin", first);
    std::mt19937 random(11);
    int sawNew = 0;
    for (int round = 0; round < 24; ++round) {
        const std::vector<uint8_t> &next = ReadBytes("kill/big.bin") == first ? second : first;
        const pid_t pid = fork();
        if (pid == 0) _exit(FileWriteWhole("kill/big.bin", next.data(), next.size()) == 0 ? 0 : 1);
        usleep(static_cast<useconds_t>(random() % 15000));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const std::vector<uint8_t> now = ReadBytes("kill/big.bin");
        ASSERT_TRUE(now == first || now == second) << "round " << round << ": " << now.size() << " bytes";
        sawNew += now == next;
    }
    RecordProperty("rounds_with_new_content", sawNew);

    // A temporary of a writer that still runs (this process's parent stands in for one) stays.
    const std::string live = ".big.bin." + std::to_string(getppid()) + ".0.tmp";
    WriteBytes("kill/" + live, first);
    ASSERT_EQ(FileWriteWhole("kill/big.bin", first.data(), first.size()), 0);
    EXPECT_EQ(Names("kill"), (std::vector<std::string>{live, "big.bin"}));
}

// A save file that is a symbolic link is written through it: the link stays a link and the file
// it names (relative or absolute, through a chain) gets the new content; a dangling link makes
// the file it names.
TEST_F(FileWriteTest, WritesThroughSymbolicLinks) {
    const std::vector<uint8_t> next = PatternBytes(64, 9);
    WriteBytes("real/score.bin", PatternBytes(8, 10));
    fs::create_directories("links");
    fs::create_symlink("../real/score.bin", "links/relative.bin");
    fs::create_symlink(fs::absolute("links/relative.bin"), "links/chain.bin");
    fs::create_symlink("../real/later.bin", "links/dangling.bin");
    for (const char *link : {"links/relative.bin", "links/chain.bin"}) {
        ASSERT_EQ(FileWriteWhole(link, next.data(), next.size() - 1), 0) << link;
        EXPECT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_EQ(ReadBytes("real/score.bin"), std::vector<uint8_t>(next.begin(), next.end() - 1)) << link;
        EXPECT_EQ(Names("real"), std::vector<std::string>{"score.bin"}) << link;
    }
    ASSERT_EQ(FileWriteWhole("links/dangling.bin", next.data(), next.size()), 0);
    EXPECT_TRUE(fs::is_symlink("links/dangling.bin"));
    EXPECT_EQ(ReadBytes("real/later.bin"), next);
}
