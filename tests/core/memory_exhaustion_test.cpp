// Memory exhaustion, one request at a time: the tracked allocator's test switch fails the N-th
// request of start-up (the SDL host on its offscreen and dummy drivers) or of one load (the
// virtual host), for every N until the operation runs without meeting the failure. Every N runs in
// a child process of its own, since some failures end the program through ErrorExit. Each must
// either fail with -1 and a line in the log, or succeed and work, or end through ErrorExit with
// one of the messages kept for fatal limits; never crash; and the tracked blocks must come back to
// what they were before (the sanitizer build checks for leaks at the child's exit as well).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive_test_support.h"
#include "core/archive.h"
#include "core/tracked_memory.h"
#include "platform/host_virtual.h"
#include "scratch_directory.h"
#include "zqlib.h"

namespace {

namespace fs = std::filesystem;

// How a child ended.
enum Outcome : int {
    kFailedCleanly = 0,    // -1 with a log line, blocks back where they were
    kNeverFailed = 1,      // the N-th request never came, and the operation succeeded
    kAbsorbed = 2,         // the request failed, the operation still succeeded and worked
    kSilentFailure = 3,    // -1 without a log line (or, at start-up, without a start-up error)
    kBlocksLeft = 4,       // tracked blocks not back to where they were
    kBrokenSuccess = 5,    // success, but the result did not work
    kFailedUnprovoked = 6, // -1 although no request failed
    kErrorExit = 255,      // ErrorExit's exit code -1
};

const char *OutcomeName(int code) {
    switch (code) {
        case kFailedCleanly: return "failed cleanly";
        case kNeverFailed: return "never failed";
        case kAbsorbed: return "absorbed";
        case kSilentFailure: return "failed without a log line";
        case kBlocksLeft: return "left tracked blocks behind";
        case kBrokenSuccess: return "succeeded but did not work";
        case kFailedUnprovoked: return "failed with no failing request";
        case kErrorExit: return "ErrorExit";
        default: return "exit code";
    }
}

// The messages with which ErrorExit may end the program when memory runs out: a graph record, a
// sound buffer, a stream's ring, the screen image, a glyph.
const std::set<std::string> kFatalMessages = {
    "fatal: メモリの確保に失敗しました",
    "fatal: DirectSoundBuffer の作成に失敗しました",
    "fatal: ストリーム風サウンドバッファの作成に失敗しました",
    "fatal: プライマリサーフェス用の MEMIMG の作成に失敗しました",
    "fatal: テキストキャッシュサーフェスのＤＣの取得に失敗しました",
    "fatal: アンチエイリアス文字取得用バッファの確保に失敗しました",
};

int Blocks() {
    int count = 0;
    GetAllocationTotals(nullptr, &count);
    return count;
}

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The log written since `mark`, without the allocator's own dump of a failed request.
std::string LogLinesSince(size_t mark) {
    std::string log = ReadFile("Log.txt");
    log = log.size() > mark ? log.substr(mark) : "";
    for (size_t dump; (dump = log.find("Alloc memory dump")) != std::string::npos;) {
        const size_t totals = log.find("Total size:", dump);
        const size_t end = totals == std::string::npos ? std::string::npos : log.find('\n', totals);
        log.erase(dump, end == std::string::npos ? std::string::npos : end + 1 - dump);
    }
    // What is left must be more than blank lines and time stamps.
    std::string text;
    for (char c : log) {
        if (c != '\r' && c != '\n' && c != '\t' && c != ' ' && c != ':' && (c < '0' || c > '9')) text += c;
    }
    return text;
}

struct SweepPoint {
    int nth;
    int outcome;
    std::string detail;
};

// Runs `child` in a child process for N = 1, 2, ... until it reports that the N-th request never
// came; stderr of the child goes to "child.err".
std::vector<SweepPoint> Sweep(const std::function<int(int)> &child, int limit = 3000) {
    std::vector<SweepPoint> points;
    for (int nth = 1; nth <= limit; ++nth) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            if (!std::freopen("child.err", "w", stderr)) _exit(100);
            const int outcome = child(nth);
            std::fflush(nullptr);
            std::exit(outcome);  // exit, not _exit: the leak check of the sanitizer build runs
        }
        int status = 0;
        waitpid(pid, &status, 0);
        SweepPoint point{nth, WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status), ""};
        if (point.outcome != kNeverFailed && point.outcome != kFailedCleanly && point.outcome != kAbsorbed) {
            point.detail = ReadFile("child.err");
        }
        points.push_back(point);
        if (point.outcome == kNeverFailed) break;
    }
    return points;
}

// Checks a sweep: every point ended in an accepted way, and the last one ran without a failure.
void ExpectSound(const char *name, const std::vector<SweepPoint> &points) {
    std::map<std::string, int> tally;
    for (const SweepPoint &p : points) {
        tally[OutcomeName(p.outcome)] += 1;
        if (p.outcome == kFailedCleanly || p.outcome == kAbsorbed || p.outcome == kNeverFailed) continue;
        if (p.outcome == kErrorExit) {
            const size_t at = p.detail.find("fatal: ");
            const std::string line = at == std::string::npos ? "" : p.detail.substr(at, p.detail.find('\n', at) - at);
            EXPECT_TRUE(kFatalMessages.count(line)) << name << ", request " << p.nth << ": " << p.detail;
            continue;
        }
        ADD_FAILURE() << name << ", request " << p.nth << ": " << (p.outcome >= 1000 ? "signal" : OutcomeName(p.outcome))
                      << " (" << p.outcome << ")\n"
                      << p.detail;
    }
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.back().outcome, kNeverFailed) << name << ": the sweep did not reach the end";
    std::string summary;
    for (const auto &[what, count] : tally) summary += " " + what + " " + std::to_string(count) + ";";
    std::printf("%s: %zu requests:%s\n", name, points.size() - 1, summary.c_str());
}

// ---- Start-up ------------------------------------------------------------------------------------

class StartupExhaustionTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_.Enter();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("XDG_RUNTIME_DIR", scratch_.path.c_str(), 1);
    }
    void TearDown() override { scratch_.Leave(); }
    ScratchDirectory scratch_;
};

// Start-up, a frame with text and a sound, and shutdown, for each colour depth.
TEST_F(StartupExhaustionTest, EveryFailedRequestOfStartUpFailsOrIsSurvived) {
    for (const int bits : {16, 32}) {
        const auto child = [bits](int nth) {
            ChangeWindowMode(1);
            SetScreenMode(640, 480, bits, 60);
            SetLogOutputEnabled(1);
            const int before = Blocks();
            zq::FailNthAllocation(nth);
            const int result = InitLibrary();
            const bool failed = zq::AllocationRequestsCounted() >= nth;
            zq::FailNthAllocation(0);
            if (result != 0) {
                if (Blocks() != before) return kBlocksLeft;
                if (!failed) return kFailedUnprovoked;
                return GetStartupError()[0] != '\0' ? kFailedCleanly : kSilentFailure;
            }
            SetDrawTarget(SCREEN_BACK);
            ClearDrawTarget();
            const bool works = DrawStringAt(10, 10, "abc", MakeColor(255, 255, 255), 0) == 0 &&
                               FlipScreen() == 0 && ProcessMessages() == 0;
            EndLibrary();
            if (Blocks() != before) return kBlocksLeft;
            if (!works) return kBrokenSuccess;
            return failed ? kAbsorbed : kNeverFailed;
        };
        ExpectSound(bits == 16 ? "start-up, 16 bits" : "start-up, 32 bits", Sweep(child));
    }
}

// ---- Loads ---------------------------------------------------------------------------------------

// The library on the virtual host, started once; every child inherits it and runs one load.
class LoadExhaustionTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_.Enter();
        zq::InstallHost(&host_);
        host_.SetClockStep(1);
        ChangeWindowMode(1);
        SetScreenMode(640, 480, 16, 60);
        SetLogOutputEnabled(1);
        ASSERT_EQ(InitLibrary(), 0);
        SetDrawTarget(SCREEN_BACK);
        CopyFixtures();
    }
    void TearDown() override {
        EndLibrary();
        zq::InstallHost(nullptr);
        scratch_.Leave();
    }

    static fs::path Source(const char *relative) {
        const char *root = std::getenv("ZQ_SOURCE_DIR");
        return fs::path(root != nullptr ? root : ".") / relative;
    }

    // Pictures and sounds of every format, beside the scratch log, and the same in the archive
    // PACK.ZQR (the small seeds of the fuzz corpora stand in for formats the game does not use).
    void CopyFixtures() {
        const std::vector<std::pair<const char *, const char *>> files = {
            {"assets/GAZUMO/hito.bmp", "p.bmp"},
            {"fuzz/corpus/decode/bmp8_rle.bmp", "rle.bmp"},
            {"assets/GAZUMO/hito.bmp", "k.bmp"},
            {"assets/GAZUMO/hito2.bmp", "k_a.bmp"},
            {"assets/GAZUMO/ikenie.png", "p.png"},
            {"tests/graphics/data/palette_trns.png", "t.png"},
            {"tests/graphics/data/rgb.jpg", "p.jpg"},
            {"tests/graphics/data/rgb_progressive.jpg", "q.jpg"},
            {"fuzz/corpus/decode/tga24_rle.tga", "p.tga"},
            {"tests/graphics/data/dxt5_16x8_mips.dds", "p.dds"},
            {"fuzz/corpus/decode/bgra8.bgra", "p.bgra"},
            {"assets/GAZUMO/hit.wav", "p.wav"},
            {"tests/sound/data/ms_mono.wav", "adpcm.wav"},
            {"fuzz/corpus/sound/mp3_mpeg1_id3v2.mp3", "p.mp3"},
            {"tests/sound/data/vorbis_stereo.ogg", "p.ogg"},
        };
        fs::create_directory("PACK");
        for (const auto &[from, to] : files) {
            fs::copy_file(Source(from), to);
            fs::copy_file(Source(from), fs::path("PACK") / to);
        }
        archivetest::PackAndRemove("PACK");
    }

    zq::VirtualHost host_;
    ScratchDirectory scratch_;
};

// One load: returns 0 or -1 after using and releasing what it made (-2: it did not work).
// `logs`: whether a failure writes a line (the file operations fail silently).
struct Load {
    const char *name;
    std::function<int()> run;
    bool logs = true;
};

int Picture(const char *path) {
    const int graph = LoadGraphFile(path, 1);
    if (graph == -1) return -1;
    int width = 0;
    const bool works = GetGraphSize(graph, &width, nullptr) == 0 && width > 0 && DrawGraphAt(0, 0, graph, 1) == 0;
    ReleaseGraph(graph);
    return works ? 0 : -2;
}

int Mix(zq::VirtualHost &host, int periods) {
    static int16_t out[2 * 1024];
    for (int i = 0; i < periods; ++i) {
        host.MixAudio(out, 1024);
        RefillAllStreams();
    }
    return 0;
}

int Sound(zq::VirtualHost &host, const char *path, int dataType) {
    SetSoundDataType(dataType);
    const int sound = LoadSoundFile(path, 2, -1);
    SetSoundDataType(0);
    if (sound == -1) return -1;
    const bool works = StartSound(sound, PLAY_BACKGROUND, 1) == 0;
    Mix(host, 20);
    DeleteSoundHandle(sound);
    return works ? 0 : -2;
}

int Font(int type) {
    const int font = CreateFontToHandle(nullptr, 24, 3, type, -1, 2, 0, -1, -1);
    if (font == -1) return -1;
    char text[64];
    Utf8ToShiftJis("ガズモ gazumo 123", text, sizeof text);
    const bool works = DrawStringWithFont(0, 0, text, MakeColor(255, 255, 255), font, 0) == 0;
    DeleteFontHandle(font);
    return works ? 0 : -2;
}

int ArchiveRead(int noWait) {
    std::vector<uint8_t> bytes;
    return archivetest::ReadThroughFileLayer("PACK/p.png", &bytes, noWait) && !bytes.empty() ? 0 : -1;
}

// Sweeps each load of the table, in a child process per failing request.
void SweepLoads(const std::vector<Load> &loads) {
    for (const Load &load : loads) {
        const auto child = [&load](int nth) {
            zq::PurgeArchives();
            const int before = Blocks();
            const size_t mark = ReadFile("Log.txt").size();
            zq::FailNthAllocation(nth);
            const int result = load.run();
            const bool failed = zq::AllocationRequestsCounted() >= nth;
            zq::FailNthAllocation(0);
            zq::PurgeArchives();
            if (Blocks() != before) {
                std::fprintf(stderr, "%d blocks before, %d after\n", before, Blocks());
                return kBlocksLeft;
            }
            if (result == -2) return kBrokenSuccess;
            if (result == -1) {
                if (!failed) return kFailedUnprovoked;
                if (load.logs && LogLinesSince(mark).empty()) return kSilentFailure;
                return kFailedCleanly;
            }
            EndLibrary();
            return failed ? kAbsorbed : kNeverFailed;
        };
        ExpectSound(load.name, Sweep(child));
    }
}

TEST_F(LoadExhaustionTest, Pictures) {
    SweepLoads({
        {"BMP", [] { return Picture("p.bmp"); }},
        {"BMP RLE8", [] { return Picture("rle.bmp"); }},
        {"BMP with an alpha companion", [] { return Picture("k.bmp"); }},
        {"PNG", [] { return Picture("p.png"); }},
        {"PNG palette with transparency", [] { return Picture("t.png"); }},
        {"JPEG", [] { return Picture("p.jpg"); }},
        {"JPEG progressive", [] { return Picture("q.jpg"); }},
        {"TGA", [] { return Picture("p.tga"); }},
        {"DDS", [] { return Picture("p.dds"); }},
        {"BGRA", [] { return Picture("p.bgra"); }},
    });
}

TEST_F(LoadExhaustionTest, SoundsAndStreams) {
    zq::VirtualHost &host = host_;
    SweepLoads({
        {"WAV", [&host] { return Sound(host, "p.wav", 0); }},
        {"WAV ADPCM", [&host] { return Sound(host, "adpcm.wav", 0); }},
        {"MP3", [&host] { return Sound(host, "p.mp3", 0); }},
        {"Ogg Vorbis", [&host] { return Sound(host, "p.ogg", 0); }},
        {"streamed MP3 from the file", [&host] { return Sound(host, "p.mp3", 3); }},
        {"streamed Ogg Vorbis from memory", [&host] { return Sound(host, "p.ogg", 2); }},
        {"streamed WAV converted", [&host] { return Sound(host, "adpcm.wav", 1); }},
    });
}

TEST_F(LoadExhaustionTest, Archives) {
    zq::VirtualHost &host = host_;
    SweepLoads({
        {"picture from an archive", [] { return Picture("PACK/p.png"); }},
        {"sound from an archive", [&host] { return Sound(host, "PACK/p.ogg", 0); }},
        {"stream from an archive", [&host] { return Sound(host, "PACK/p.mp3", 3); }},
        {"archive file read", [] { return ArchiveRead(0); }, false},
        {"archive file read without waiting", [] { return ArchiveRead(1); }, false},
    });
}

TEST_F(LoadExhaustionTest, Fonts) {
    SweepLoads({
        {"anti-aliased edged font", [] { return Font(FONT_TYPE_ANTIALIAS_EDGE); }},
        {"plain font", [] { return Font(FONT_TYPE_NORMAL); }},
    });
}

}  // namespace
