// Streamed sounds through the real SDL host on SDL's "disk" driver, which writes the mixed output to
// a file at a real device's pace: the recording is compared sample for sample with the play list's
// decoded PCM after the volume. Message passes are stood in for by RefillAllStreams, which every
// ProcessMessages runs (the virtual host's tests show that), at 50 ms and at 2 s.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/audio_mixer.h"
#include "platform/host_sdl.h"
#include "sound/sound.h"
#include "zqlib.h"
#include "sound_test_support.h"
#include "sdl_disk_sound_fixture.h"
#include "support/vorbis_writer.h"

using namespace soundtest;

namespace {

constexpr int kRate = 44100;

class SdlStreamTest : public SdlDiskSoundTest {
protected:
    void TearDown() override {
        SetSoundDataType(0);
        SdlDiskSoundTest::TearDown();
    }

    // A streamed sound of a file written to the working directory, read while playing.
    static int StreamFile(const char *name, const Bytes &image, int bufferOwner = -1) {
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
        SetSoundDataType(3);
        const int handle = LoadSoundFile(name, 1, bufferOwner);
        SetSoundDataType(0);
        return handle;
    }
    // Runs a refill pass every `passEvery` ms until the driver has written `frames` frames or
    // `until` says so (generous deadline).
    size_t PassesUntil(size_t frames, int passEvery, const std::function<bool()> &until = nullptr) const {
        for (int waited = 0; waited < 120000 && Written() < frames && !(until && until()); waited += passEvery) {
            std::this_thread::sleep_for(std::chrono::milliseconds(passEvery));
            RefillAllStreams();
        }
        return Written();
    }
    // Ends the device; everything it wrote, from the first sound on.
    std::vector<int16_t> Recording() {
        zq::EndSound();
        const Bytes raw = ReadFile(path_);
        std::vector<int16_t> out = BytesToSamples(raw.data(), raw.size());
        size_t start = 0;
        while (start < out.size() && out[start] == 0) ++start;
        out.erase(out.begin(), out.begin() + static_cast<long>(start - start % 2));
        return out;
    }
    // PCM as the mixer plays it at a volume.
    static std::vector<int16_t> AtVolume(std::vector<int16_t> pcm, int volume) {
        const int64_t gain = zq::GainOfAttenuation(zq::VolumeToAttenuation(volume));
        for (int16_t &v : pcm) v = static_cast<int16_t>((v * gain) >> 16);
        return pcm;
    }
    static long FirstDifference(const std::vector<int16_t> &out, const std::vector<int16_t> &expected, size_t frames) {
        for (size_t i = 0; i < 2 * frames; ++i) {
            if (i >= out.size() || i >= expected.size() || out[i] != expected[i]) return static_cast<long>(i / 2);
        }
        return -1;
    }


    // A WAV and an Ogg of one format played as a looping list, with passes `passEvery` ms apart.
    void CheckLoopingList(int passEvery) {
    const std::vector<int16_t> wave = FrameSignal(75000, 1);  // 1.7 s
    std::vector<int16_t> tone;
    for (int i = 0; i < 110250; ++i) {  // 2.5 s
        const auto v = static_cast<int16_t>(9000 * std::sin(i * 0.031));
        tone.push_back(v);
        tone.push_back(static_cast<int16_t>(-v));
    }
    const Bytes ogg = EncodeVorbis(tone, 2, kRate);
    MemoryConverter decoded(ogg);
    ASSERT_TRUE(decoded.ok());
    const std::vector<int16_t> oggPcm = decoded.Whole();
    {
        const int handle = StreamFile("first.wav", PcmWave(wave, 2, kRate));
        ASSERT_NE(handle, -1);
        std::ofstream("second.ogg", std::ios::binary).write(reinterpret_cast<const char *>(ogg.data()), static_cast<std::streamsize>(ogg.size()));
        ASSERT_EQ(AddStreamSoundFile("second.ogg", 0, handle, 3, -1), 0);
        ASSERT_EQ(SetSoundVolume(200, handle), 0);
        const size_t at = Written();
        ASSERT_EQ(StartSound(handle, PLAY_LOOP, 1), 0);
        PassesUntil(at + 9 * kRate, passEvery);
        EXPECT_EQ(IsSoundPlaying(handle), 1);
        const std::vector<int16_t> out = Recording();
        std::vector<int16_t> expected;
        while (expected.size() < out.size()) {
            expected.insert(expected.end(), wave.begin(), wave.end());
            expected.insert(expected.end(), oggPcm.begin(), oggPcm.end());
        }
        EXPECT_EQ(FirstDifference(out, AtVolume(expected, 200), 8 * kRate), -1);
    }
    }


};

TEST_F(SdlStreamTest, LoopingOggAndWaveListRepeatsWithoutGap) { CheckLoopingList(50); }
TEST_F(SdlStreamTest, LoopingListPlaysCleanlyWithPassesTwoSecondsApart) { CheckLoopingList(2000); }

TEST_F(SdlStreamTest, NonLoopingStreamStopsByItselfAfterItsData) {
    const std::vector<int16_t> data = FrameSignal(66150, 2);  // 1.5 s
    const int handle = StreamFile("once.wav", PcmWave(data, 2, kRate));
    ASSERT_EQ(StartSound(handle, PLAY_BACKGROUND, 1), 0);
    EXPECT_EQ(IsSoundPlaying(handle), 1);
    const size_t stopped = PassesUntil(SIZE_MAX, 50, [&] { return IsSoundPlaying(handle) == 0; });
    EXPECT_EQ(IsSoundPlaying(handle), 0);
    PassesUntil(stopped + kRate / 2, 50);
    std::vector<int16_t> out = Recording();
    std::vector<int16_t> expected = data;
    expected.resize(out.size(), 0);
    EXPECT_EQ(FirstDifference(out, expected, out.size() / 2), -1);  // the data, then only silence
}

TEST_F(SdlStreamTest, ListsRefuseAFourthSourceAndAnotherFormat) {
    const Bytes wave = PcmWave(FrameSignal(44100, 3), 2, kRate);
    const int handle = StreamFile("list.wav", wave);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(AddStreamSoundFile("list.wav", 0, handle, 3, -1), 0);
    EXPECT_EQ(AddStreamSoundFile("list.wav", 0, handle, 2, -1), 0);
    EXPECT_EQ(AddStreamSoundFile("list.wav", 0, handle, 3, -1), -1);
    const Bytes mono = PcmWave(Sine(22050, 1, 0.01, 8000), 1, kRate);
    const int other = StreamFile("mono.wav", PcmWave(FrameSignal(1000, 4), 2, kRate));
    EXPECT_EQ(AddStreamSoundMemory(mono.data(), static_cast<int>(mono.size()), 0, other, 2, -1), -1);
}

TEST_F(SdlStreamTest, StartingASharerStopsTheOtherAndStopStartResumes) {
    const std::vector<int16_t> a = FrameSignal(441000, 5), b = FrameSignal(441000, 6);
    const int owner = StreamFile("owner.wav", PcmWave(a, 2, kRate));
    const int sharer = StreamFile("sharer.wav", PcmWave(b, 2, kRate), owner);
    ASSERT_NE(sharer, -1);
    size_t at = Written();
    ASSERT_EQ(StartSound(owner, PLAY_BACKGROUND, 1), 0);
    at = PassesUntil(at + kRate, 50);
    ASSERT_EQ(StopSound(owner), 0);
    at = PassesUntil(at + kRate / 2, 50);
    ASSERT_EQ(StartSound(owner, PLAY_BACKGROUND, 0), 0);  // resumes
    at = PassesUntil(at + kRate, 50);
    ASSERT_EQ(StartSound(sharer, PLAY_BACKGROUND, 1), 0);
    EXPECT_EQ(IsSoundPlaying(owner), 0);
    EXPECT_EQ(IsSoundPlaying(sharer), 1);
    PassesUntil(at + kRate, 50);
    const std::vector<int16_t> out = Recording();
    // Owner's data without a gap or a repeat across the stop (silence left out), then the sharer's
    // from its start.
    std::vector<int16_t> sound;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        if (out[i] != 0 || out[i + 1] != 0) sound.insert(sound.end(), {out[i], out[i + 1]});
    }
    size_t switchAt = 0;
    while (switchAt + 1 < sound.size() && sound[switchAt + 1] / 1000 == 5) switchAt += 2;
    EXPECT_GT(switchAt / 2, static_cast<size_t>(2 * kRate - 2048));
    EXPECT_EQ(FirstDifference(sound, a, switchAt / 2), -1);
    const std::vector<int16_t> after(sound.begin() + static_cast<long>(switchAt), sound.end());
    EXPECT_EQ(FirstDifference(after, b, std::min<size_t>(after.size() / 2, kRate / 2)), -1);
}

}  // namespace
