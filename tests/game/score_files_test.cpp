// The score files from outside: files of any length or content read as one 4-byte item or leave
// the score alone, and writes that cannot be made keep the old files and say once why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "game.h"
#include "scratch_directory.h"

namespace {

using namespace gazumo;
namespace fs = std::filesystem;

class ScoreFilesTest : public ::testing::Test {
protected:
    void SetUp() override { scratch.Enter(); }
    void TearDown() override { scratch.Leave(); }

    static void Put(const char *path, const std::string &bytes) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Bytes(const char *path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    ScratchDirectory scratch;
};

TEST_F(ScoreFilesTest, AnyFileReadsAsOneItemOrLeavesTheScore) {
    struct Case {
        const char *what;
        std::string bytes;
        bool opens;
        int value;  // after reading into a score of 7
    };
    const Case cases[] = {
        {"empty", std::string(), true, 7},
        {"3 bytes", std::string("\x01\x02\x03", 3), true, 7},
        {"4 bytes", std::string("\xD2\x04\x00\x00", 4), true, 1234},
        {"5 bytes", std::string("\xD2\x04\x00\x00\x09", 5), true, 1234},
        {"negative", std::string("\xFF\xFF\xFF\xFF", 4), true, -1},
        {"text", std::string("garbage, not a score"), true, 0x62726167},
        {"missing", std::string(), false, 7},
    };
    for (const Case &c : cases) {
        fs::remove_all("save");
        if (c.opens) Put("save/s.dat", c.bytes);
        int score = 7;
        EXPECT_EQ(ReadScoreFile("save\\s.dat", &score), c.opens) << c.what;
        EXPECT_EQ(score, c.value) << c.what;
    }
    // A folder where the file should be opens but reads nothing.
    fs::remove_all("save");
    fs::create_directories("save/s.dat");
    int score = 7;
    ReadScoreFile("save\\s.dat", &score);
    EXPECT_EQ(score, 7);
}

// Every failed write leaves the old files as they were; only the first one of the run is told, in
// one line on standard error.
TEST_F(ScoreFilesTest, FailedWritesKeepTheOldFilesAndSayOnceWhy) {
    Put("save/s.dat", std::string("\x10\x00\x00\x00", 4));
    Put("save/s2.dat", std::string("\x20\x00\x00\x00", 4));
    fs::create_directories("save/s3.dat");  // a folder in a score file's place

    // A full disk in a child process, before this process has told anything. The size limit
    // holds for every file, so the child's standard error goes to a pipe.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {2, 2};
        setrlimit(RLIMIT_FSIZE, &limit);
        dup2(pipeEnds[1], 2);
        _exit(WriteScoreFile("save\\s.dat", 99) ? 1 : 0);
    }
    close(pipeEnds[1]);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    char childSaid[200] = {};
    EXPECT_GT(read(pipeEnds[0], childSaid, sizeof childSaid - 1), 0);
    close(pipeEnds[0]);
    EXPECT_STREQ(childSaid, "gazumo: scores are not kept: cannot write save/s.dat: File too large\n");

    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteScoreFile("save\\s3.dat", 5));
    EXPECT_FALSE(WriteScoreFile("save\\s3.dat", 6));
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(told, "gazumo: scores are not kept: cannot write save/s3.dat: Is a directory\n");

    EXPECT_EQ(Bytes("save/s.dat"), std::string("\x10\x00\x00\x00", 4));
    EXPECT_EQ(Bytes("save/s2.dat"), std::string("\x20\x00\x00\x00", 4));
    EXPECT_EQ(std::distance(fs::directory_iterator("save"), fs::directory_iterator()), 3);
}

}  // namespace
