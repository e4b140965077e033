// Streamed sounds on the virtual host (the same mixer as the real device, mixed on demand): the CPU
// that 1 and 8 playing file-backed streams (Ogg and MP3) take, in percent of one core, against the
// same number of memory sounds; the memory a stream of a 60-minute Ogg file adds, against its whole
// decoded size; the time from StartSound to the first mixed period.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host_virtual.h"
#include "sound/sound.h"
#include "support/vorbis_writer.h"
#include "zqlib.h"

namespace {

constexpr int kRate = 44100;
constexpr int kPeriodFrames = 1024;
constexpr int kPassesPerSecond = 60;  // one message pass a frame

std::string TempFile(const char *name) { return (std::filesystem::temp_directory_path() / name).string(); }

// A minute of a tone as an Ogg file (made once).
const std::string &OggMinute() {
    static const std::string path = [] {
        std::vector<int16_t> pcm;
        for (int i = 0; i < 60 * kRate; ++i) {
            const auto v = static_cast<int16_t>(8000 * std::sin(i * 0.05) + 3000 * std::sin(i * 0.0071));
            pcm.push_back(v);
            pcm.push_back(static_cast<int16_t>(-v));
        }
        const std::vector<uint8_t> ogg = soundtest::EncodeVorbis(pcm, 2, kRate);
        const std::string file = TempFile("zq_bench_minute.ogg");
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(ogg.data()), static_cast<std::streamsize>(ogg.size()));
        return file;
    }();
    return path;
}

std::string GameMusic() {
    const char *dir = std::getenv("ZQ_SOURCE_DIR");
    return std::string(dir ? dir : ".") + "/assets/GAZUMO/hushuu.mp3";
}

struct VirtualSound {
    VirtualSound() {
        SetLogOutputEnabled(0);
        zq::InstallHost(&host);
        zq::InitSound();
    }
    ~VirtualSound() {
        SetSoundDataType(0);
        zq::EndSound();
        zq::InstallHost(nullptr);
    }
    zq::VirtualHost host;
};

// One second of output mixed in device periods with the message passes of 60 frames.
void PlayOneSecond(zq::VirtualHost &host, std::vector<int16_t> &out) {
    int mixed = 0, passes = 0;
    while (mixed < kRate) {
        host.MixAudio(out.data(), kPeriodFrames);
        mixed += kPeriodFrames;
        while (passes * kRate < mixed * kPassesPerSecond) {
            RefillAllStreams();
            ++passes;
        }
    }
}

// args: stream count, 0 Ogg / 1 MP3, 1 streamed / 0 in memory (the reference).
void BM_PlayingStreams(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    const std::string path = state.range(1) == 0 ? OggMinute() : GameMusic();
    VirtualSound sound;
    SetSoundDataType(state.range(2) ? 3 : 0);
    for (int i = 0; i < count; ++i) {
        const int handle = LoadSoundFile(path.c_str(), 1, -1);
        if (handle == -1) {
            state.SkipWithError("the sound did not load");
            return;
        }
        SetSoundVolume(120, handle);
        StartSound(handle, PLAY_LOOP, 1);
    }
    std::vector<int16_t> out(2 * kPeriodFrames);
    double seconds = 0;
    for (auto _ : state) {
        PlayOneSecond(sound.host, out);
        seconds += 1;
    }
    // Seconds of work per second of sound, as percent of one core.
    state.counters["core_percent"] = benchmark::Counter(seconds / 100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlayingStreams)
    ->ArgNames({"streams", "mp3", "streamed"})
    ->Args({1, 0, 1})->Args({8, 0, 1})->Args({1, 1, 1})->Args({8, 1, 1})
    ->Args({1, 0, 0})->Args({8, 1, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// A chained Ogg file of 60 copies of the minute: 60 minutes of sound read while playing.
void BM_StreamMemoryOfAnHourOfOgg(benchmark::State &state) {
    const std::string hour = TempFile("zq_bench_hour.ogg");
    {
        std::ifstream in(OggMinute(), std::ios::binary);
        const std::vector<char> minute((std::istreambuf_iterator<char>(in)), {});
        std::ofstream out(hour, std::ios::binary);
        for (int i = 0; i < 60; ++i) out.write(minute.data(), static_cast<std::streamsize>(minute.size()));
    }
    VirtualSound sound;
    SetSoundDataType(3);
    std::vector<int16_t> out(2 * kPeriodFrames);
    int added = 0;
    for (auto _ : state) {
        int before = 0, after = 0;
        GetAllocationTotals(&before, nullptr);
        const int handle = LoadSoundFile(hour.c_str(), 1, -1);
        StartSound(handle, PLAY_BACKGROUND, 1);
        PlayOneSecond(sound.host, out);
        GetAllocationTotals(&after, nullptr);
        added = after - before;
        DeleteSoundHandle(handle);
    }
    std::filesystem::remove(hour);
    state.counters["added_MB"] = added / 1048576.0;
    state.counters["decoded_MB"] = 60.0 * 60 * kRate * 4 / 1048576.0;
}
BENCHMARK(BM_StreamMemoryOfAnHourOfOgg)->Unit(benchmark::kMillisecond)->Iterations(3);

// StartSound from the top on a stream that has played (so the ring is filled again) until the
// first period holding its sound is mixed; the reference is a memory sound.
void BM_StartToFirstSample(benchmark::State &state) {
    VirtualSound sound;
    SetSoundDataType(state.range(0) ? 3 : 0);
    const int handle = LoadSoundFile(OggMinute().c_str(), 1, -1);
    std::vector<int16_t> out(2 * kPeriodFrames);
    for (auto _ : state) {
        StartSound(handle, PLAY_BACKGROUND, 1);
        sound.host.MixAudio(out.data(), kPeriodFrames);
        RefillAllStreams();
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        StopSound(handle);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToFirstSample)->ArgName("streamed")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
