// The sprite scenes of the OpenGL comparison, drawn through the library: the same sprites, images,
// positions and per-frame motion as the peer programs use, one window of 640 x 480 x 32 on the
// display given (run it under Xvfb), no vertical-blank wait. Each timed frame is ClearDrawTarget,
// the scene's draws and FlipScreen.
//
//   scene 1: 1,000 opaque 64 x 64 sprites of one graph
//   scene 3: the same, alternating among 8 graphs (i % 8)
//   scene 2: 1,000 64 x 64 soft discs with per-pixel alpha
//   scene 3a: the 8 graphs of scene 3 cut from one picture (an atlas)
//   scene 4: 10,000 16 x 16 sprites with per-pixel alpha
//   scene 5: a 640 x 480 backdrop, 200 discs turned and scaled (0.5 to 2 times, DrawGraphQuad) and
//            100 added at parameter 160
//
// Prints one line per scene: "RESULT peer=<ZQ_RENDERER or default> scene=N fps=F sprites_per_s=S
// cpu_ms=C windows=..." (the median of GLBENCH_WINDOWS one-second windows after a one-second
// warm-up). GLBENCH_SCENES=1,3 picks scenes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "zqlib.h"

namespace {

constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int kBig = 64, kSmall = 16, kBigCount = 1000, kSmallCount = 10000, kTextures = 8;

// The peers' random sequence (xorshift32), so the sprites stand where theirs do.
uint32_t rngState = 1;
uint32_t NextRandom() {
    uint32_t x = rngState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return rngState = x;
}
float RandomIn(float low, float high) { return low + (high - low) * float(NextRandom() >> 8) * (1.0f / 16777216.0f); }

struct Sprite {
    int x, y, graph;
};

std::vector<Sprite> Scatter(uint32_t seed, int count, int size) {
    rngState = seed;
    std::vector<Sprite> sprites(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        sprites[static_cast<size_t>(i)].x = int(std::floor(RandomIn(-size / 2, kScreenWidth - size / 2)));
        sprites[static_cast<size_t>(i)].y = int(std::floor(RandomIn(-size / 2, kScreenHeight - size / 2)));
        sprites[static_cast<size_t>(i)].graph = i % kTextures;
    }
    return sprites;
}

// A graph from a pixel rule (red, green, blue, alpha per position).
template <class Rule>
int MakeGraph(int size, bool alpha, Rule rule) {
    StandardImage image;
    if ((alpha ? CreateImageARGB8(size, size, &image) : CreateImageXRGB8(size, size, &image)) != 0) return -1;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int c[4];
            rule(x, y, c);
            SetImagePixel(&image, x, y, c[0], c[1], c[2], c[3]);
        }
    }
    const int graph = MakeGraphFromImage(&image, nullptr);
    ReleaseImage(&image);
    return graph;
}

double Seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double EnvNumber(const char *name, double fallback) {
    const char *text = std::getenv(name);
    return text ? std::atof(text) : fallback;
}

}  // namespace

int main() {
    ChangeWindowMode(1);
    SetScreenMode(kScreenWidth, kScreenHeight, 32, 60);
    SetWindowTitle("gl scenes");
    SetLogOutputEnabled(0);
    if (InitLibrary() != 0) {
        std::fprintf(stderr, "gl_scenes: %s\n", GetStartupError());
        return 1;
    }
    SetDrawTarget(SCREEN_BACK);
    SetVSyncWait(0);
    SetBackgroundColor(16, 16, 48);

    const int opaque = MakeGraph(kBig, false, [](int x, int y, int *c) {
        const int check = ((x >> 3) ^ (y >> 3)) & 1;
        c[0] = check ? 230 : 40 + 3 * x, c[1] = check ? 200 : 60, c[2] = check ? 40 : 40 + 3 * y, c[3] = 255;
    });
    int textures[kTextures];
    for (int t = 0; t < kTextures; ++t) {
        const int hue = t * 32;
        textures[t] = MakeGraph(kBig, false, [hue](int x, int y, int *c) {
            const bool edge = x < 2 || y < 2 || x >= kBig - 2 || y >= kBig - 2;
            c[0] = edge ? 255 : (hue + x * 2) & 255, c[1] = edge ? 255 : (255 - hue + y) & 255;
            c[2] = edge ? 255 : (hue * 3 + x + y) & 255, c[3] = 255;
        });
    }
    const int small = MakeGraph(kSmall, true, [](int x, int y, int *c) {
        const float dx = x + 0.5f - kSmall / 2, dy = y + 0.5f - kSmall / 2;
        const float d = std::sqrt(dx * dx + dy * dy) / (kSmall / 2);
        c[0] = 120, c[1] = 255, c[2] = 160, c[3] = d >= 1 ? 0 : int(255 * (1 - d * d * d));
    });
    const int disc = MakeGraph(kBig, true, [](int x, int y, int *c) {
        const float dx = x + 0.5f - kBig / 2, dy = y + 0.5f - kBig / 2;
        const float d = std::sqrt(dx * dx + dy * dy) / (kBig / 2);
        c[0] = 255, c[1] = 200 - y, c[2] = 80 + x, c[3] = d >= 1 ? 0 : int(255 * (1 - d * d));
    });
    const int backdrop = MakeGraph(kScreenWidth, false, [](int x, int y, int *c) {
        c[0] = x * 255 / kScreenWidth, c[1] = y * 255 / kScreenWidth, c[2] = 128, c[3] = 255;
    });
    // Scene 3a: the eight pictures of scene 3 side by side in one, cut into graphs.
    int cells[kTextures];
    const int atlas = MakeGraph(kBig * kTextures, false, [](int x, int y, int *c) {
        const int hue = (x / kBig) * 32, cx = x % kBig;
        const bool edge = cx < 2 || y < 2 || cx >= kBig - 2 || (y >= kBig - 2 && y < kBig);
        c[0] = edge ? 255 : (hue + cx * 2) & 255, c[1] = edge ? 255 : (255 - hue + y) & 255;
        c[2] = edge ? 255 : (hue * 3 + cx + y) & 255, c[3] = 255;
    });
    for (int t = 0; t < kTextures; ++t) cells[t] = CutGraph(t * kBig, 0, kBig, kBig, atlas);
    const std::vector<Sprite> big = Scatter(1, kBigCount, kBig), tiny = Scatter(2, kSmallCount, kSmall);
    const std::vector<Sprite> turned = Scatter(3, 200, kBig), added = Scatter(4, 100, kBig);
    std::vector<float> angles, scales;
    for (int i = 0; i < 200; ++i) angles.push_back(RandomIn(0, 360)), scales.push_back(RandomIn(0.5f, 2.0f));

    const char *peer = std::getenv("ZQ_RENDERER") ? std::getenv("ZQ_RENDERER") : "default";
    const char *chosen = std::getenv("GLBENCH_SCENES");
    const double warmUp = EnvNumber("GLBENCH_WARMUP", 1.0), window = EnvNumber("GLBENCH_WINDOW_S", 1.0);
    const int windows = std::clamp(int(EnvNumber("GLBENCH_WINDOWS", 5)), 1, 64);
    // 30 stands for scene 3a.
    for (int scene : {1, 2, 3, 30, 4, 5}) {
        char name[8];
        std::snprintf(name, sizeof name, scene == 30 ? "3a" : "%d", scene);
        if (chosen) {
            // "3" must not pick 3a: the names are matched between commas.
            std::string list = std::string(",") + chosen + ",";
            if (list.find(std::string(",") + name + ",") == std::string::npos) continue;
        }
        const int items = scene == 4 ? kSmallCount : (scene == 5 ? 301 : kBigCount);
        int frame = 0;
        auto drawFrame = [&] {
            ClearDrawTarget();
            if (scene == 4) {
                SetBlendMode(BLEND_ALPHA, 255);
                for (int i = 0; i < kSmallCount; ++i) {
                    const Sprite &s = tiny[static_cast<size_t>(i)];
                    DrawGraphAt(s.x + ((frame + i) & 15) - 8, s.y, small, 1);
                }
                SetBlendMode(BLEND_NONE, 255);
            } else if (scene == 5) {
                DrawGraphAt(0, 0, backdrop, 0);
                for (size_t i = 0; i < turned.size(); ++i) {
                    const float half = 0.5f * kBig * scales[i], turn = (angles[i] + 2.0f * frame) * 0.0174533f;
                    const float cx = float(turned[i].x + kBig / 2), cy = float(turned[i].y + kBig / 2);
                    const float c = std::cos(turn) * half, s = std::sin(turn) * half;
                    DrawGraphQuad(cx - c + s, cy - s - c, cx + c + s, cy + s - c, cx + c - s, cy + s + c, cx - c - s,
                                  cy - s + c, disc, 1);
                }
                SetBlendMode(BLEND_ADD, 160);
                for (size_t i = 0; i < added.size(); ++i) {
                    DrawGraphAt(added[i].x + ((frame + int(i)) & 15) - 8, added[i].y, disc, 1);
                }
                SetBlendMode(BLEND_NONE, 255);
            } else {
                const bool blended = scene == 2;
                for (int i = 0; i < kBigCount; ++i) {
                    const Sprite &s = big[static_cast<size_t>(i)];
                    const int graph = scene == 2 ? disc : (scene == 3 ? textures[s.graph] : (scene == 30 ? cells[s.graph] : opaque));
                    DrawGraphAt(s.x + ((frame + i) & 15) - 8, s.y, graph, blended ? 1 : 0);
                }
            }
            FlipScreen();
            ProcessMessages();
            ++frame;
        };
        const double warmEnd = Seconds(CLOCK_MONOTONIC) + warmUp;
        while (Seconds(CLOCK_MONOTONIC) < warmEnd) drawFrame();
        std::vector<double> fps;
        int frames = 0;
        const double cpuStart = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        for (int w = 0; w < windows; ++w) {
            const double start = Seconds(CLOCK_MONOTONIC);
            int count = 0;
            double now = start;
            while (now - start < window) {
                drawFrame();
                ++count;
                now = Seconds(CLOCK_MONOTONIC);
            }
            fps.push_back(count / (now - start));
            frames += count;
        }
        const double cpuMs = 1000.0 * (Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / frames;
        std::vector<double> sorted = fps;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        std::printf("RESULT peer=zqlib-%s scene=%s fps=%.1f sprites_per_s=%.0f items=%d cpu_ms=%.2f windows=", peer, name,
                    median, median * items, items, cpuMs);
        for (double f : fps) std::printf("%.1f,", f);
        std::printf("\n");
        std::fflush(stdout);
    }
    EndLibrary();
    return 0;
}
