// A switch for long runs: with GAZUMO_RUN_REPORT set (to anything but "0"), the game prints on
// standard error the library's tracked memory each time a title screen begins, and every 600
// frames the time of those frames from their start to the end of their message pass (the closing
// wait left out, the flip's wait for the vertical blank in) and the main thread's CPU time in them,
// so that a run can show that memory and work per frame stay level.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game.h"
#include "zqlib.h"

namespace gazumo {
namespace {

constexpr int kFramesPerReport = 600;

struct RunReport {
    bool enabled = false;
    int titles = 0;
    int frames = 0;
    std::chrono::steady_clock::time_point frameStart;
    double frameCpuStart = 0;
    double workSum = 0;  // milliseconds
    double workMax = 0;
    double cpuSum = 0;
};

double ThreadCpuMilliseconds() {
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

RunReport &Report() {
    static RunReport report = [] {
        RunReport r;
        const char *value = std::getenv("GAZUMO_RUN_REPORT");
        r.enabled = value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
        return r;
    }();
    return report;
}

}  // namespace

void ReportTitleMemory() {
    RunReport &r = Report();
    if (!r.enabled) return;
    int bytes = 0;
    int blocks = 0;
    GetAllocationTotals(&bytes, &blocks);
    std::fprintf(stderr, "gazumo: title %d: %d tracked blocks, %d bytes\n", ++r.titles, blocks, bytes);
}

void ReportFrameBegins() {
    RunReport &r = Report();
    if (!r.enabled) return;
    r.frameStart = std::chrono::steady_clock::now();
    r.frameCpuStart = ThreadCpuMilliseconds();
}

void ReportFrameEnds() {
    RunReport &r = Report();
    if (!r.enabled) return;
    const double work =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - r.frameStart).count();
    r.workSum += work;
    r.cpuSum += ThreadCpuMilliseconds() - r.frameCpuStart;
    if (work > r.workMax) r.workMax = work;
    if (++r.frames % kFramesPerReport != 0) return;
    std::fprintf(stderr, "gazumo: frames %d: work per frame %.3f ms on average, %.3f ms at most, CPU %.3f ms\n",
                 r.frames, r.workSum / kFramesPerReport, r.workMax, r.cpuSum / kFramesPerReport);
    r.workSum = r.workMax = r.cpuSum = 0;
}

}  // namespace gazumo
