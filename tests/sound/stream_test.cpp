// Streamed sounds on the virtual host: the mixed output is compared sample for sample with the
// play list's PCM (the virtual device mixes at the sources' own rate and full volume, so output
// equals input), with message passes at 100 ms and at 2 s; the ending, loop play, the shared ring,
// resuming, the position count, the failure messages, damaged sources and deletion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/handles.h"
#include "sound/sound.h"
#include "sound_test_support.h"
#include "support/log_file_fixture.h"
#include "support/vorbis_writer.h"

using namespace soundtest;

namespace {

constexpr int kRate = 44100;

class StreamTest : public LogFileTest {
protected:
    void SetUp() override {
        LogFileTest::SetUp();
        Start();
    }
    void TearDown() override {
        SetSoundDataType(0);
        LogFileTest::TearDown();
    }

    // A streamed handle of a file image (type 2), or of a file written to the scratch directory
    // and read while playing (type 3).
    int StreamOf(const Bytes &image, int sourceType = 2, int bufferOwner = -1) {
        SetSoundDataType(sourceType);
        int handle;
        if (sourceType == 3) {
            const std::string name = "source" + std::to_string(files_++) + ".snd";
            std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
            handle = LoadSoundFile(name.c_str(), 1, bufferOwner);
        } else {
            handle = CreateSoundFromMemory(image.data(), static_cast<int>(image.size()), 1, bufferOwner);
        }
        SetSoundDataType(0);
        return handle;
    }
    int AddSource(int handle, const Bytes &image, int repeat) {
        return AddStreamSoundMemory(image.data(), static_cast<int>(image.size()), repeat, handle, 2, -1);
    }

    // Plays `milliseconds` of output or a little more, with a message pass (which refills the
    // streams) every `passEvery` milliseconds; everything the device played meanwhile.
    std::vector<int16_t> Play(int milliseconds, int passEvery = 100) {
        host.captureAudio = true;
        host.capturedAudio.clear();
        while (host.capturedAudio.size() < 2 * static_cast<size_t>(milliseconds) * kRate / 1000) {
            host.Sleep(passEvery);
            EXPECT_EQ(ProcessMessages(), 0);
        }
        host.captureAudio = false;
        return std::move(host.capturedAudio);
    }
    static int Milliseconds(const std::vector<int16_t> &out) { return static_cast<int>(out.size() / 2 * 1000 / kRate); }

    // The first frame where two sample runs differ, or -1.
    static long FirstDifference(const std::vector<int16_t> &out, const std::vector<int16_t> &expected) {
        const size_t n = std::min(out.size(), expected.size());
        for (size_t i = 0; i < n; ++i) {
            if (out[i] != expected[i]) return static_cast<long>(i / 2);
        }
        return out.size() == expected.size() ? -1 : static_cast<long>(n / 2);
    }

    int Blocks() {
        int blocks = 0;
        GetAllocationTotals(nullptr, &blocks);
        return blocks;
    }

    int files_ = 0;
};

// A list of pieces repeated until `frames` frames are reached.
std::vector<int16_t> Repeat(const std::vector<const std::vector<int16_t> *> &pieces, size_t frames) {
    std::vector<int16_t> out;
    while (out.size() < 2 * frames) {
        for (const auto *piece : pieces) out.insert(out.end(), piece->begin(), piece->end());
    }
    out.resize(2 * frames);
    return out;
}

TEST_F(StreamTest, LoopingPlayListJoinsItsSourcesWithoutGapAtEitherPassRate) {
    const std::vector<int16_t> first = FrameSignal(57330, 1), second = FrameSignal(97020, 2);  // 1.3 s, 2.2 s
    for (const int passEvery : {100, 2000}) {
        for (const int sourceType : {2, 3}) {
            SCOPED_TRACE(testing::Message() << "passes every " << passEvery << " ms, source type " << sourceType);
            const int handle = StreamOf(PcmWave(first, 2, kRate), sourceType);
            ASSERT_NE(handle, -1);
            ASSERT_EQ(AddSource(handle, PcmWave(second, 2, kRate), 0), 0);
            ASSERT_EQ(StartSound(handle, PLAY_LOOP, 1), 0);
            const std::vector<int16_t> out = Play(20000, passEvery);
            EXPECT_EQ(FirstDifference(out, Repeat({&first, &second}, out.size() / 2)), -1);
            EXPECT_EQ(IsSoundPlaying(handle), 1);
            EXPECT_EQ(DeleteSoundHandle(handle), 0);
        }
    }
}

TEST_F(StreamTest, RepeatCountsReplayASourceAndMinusOneRepeatsItForever) {
    const std::vector<int16_t> a = FrameSignal(30000, 3), b = FrameSignal(20000, 4);
    const int handle = StreamOf(PcmWave(a, 2, kRate));
    ASSERT_NE(handle, -1);
    ASSERT_EQ(AddSource(handle, PcmWave(b, 2, kRate), 2), 0);
    ASSERT_EQ(AddSource(handle, PcmWave(a, 2, kRate), -1), 0);
    ASSERT_EQ(StartSound(handle, PLAY_BACKGROUND, 1), 0);
    const std::vector<int16_t> out = Play(8000);
    EXPECT_EQ(FirstDifference(out, Repeat({&a, &b, &b, &b, &a, &a, &a, &a, &a, &a, &a, &a, &a, &a, &a, &a}, out.size() / 2)), -1);
}

TEST_F(StreamTest, NonLoopingStreamStopsAfterItsDataWithSilenceNeverOldData) {
    // 7.3 s wraps the 6-second ring, so the ring holds older data when the end comes; 1 s ends
    // within the first fill.
    for (const int frames : {321930, 44100}) {
        for (const int passEvery : {100, 2000}) {
            SCOPED_TRACE(testing::Message() << frames << " frames, passes every " << passEvery << " ms");
            const std::vector<int16_t> data = FrameSignal(frames, 5);
            const int handle = StreamOf(PcmWave(data, 2, kRate), 3);
            ASSERT_EQ(StartSound(handle, PLAY_BACKGROUND, 1), 0);
            // Up to a pass before the end it plays; 4 s later it has stopped by itself.
            std::vector<int16_t> out = Play(std::max(frames * 1000 / kRate - passEvery - 500, 0), passEvery);
            EXPECT_EQ(IsSoundPlaying(handle), 1);
            const std::vector<int16_t> rest = Play(4000, passEvery);
            out.insert(out.end(), rest.begin(), rest.end());
            EXPECT_EQ(IsSoundPlaying(handle), 0);
            std::vector<int16_t> expected = data;
            expected.resize(out.size(), 0);
            EXPECT_EQ(FirstDifference(out, expected), -1);
            EXPECT_EQ(DeleteSoundHandle(handle), 0);
        }
    }
}

TEST_F(StreamTest, StopThenStartWithoutTopResumesAndWithTopStartsOver) {
    const std::vector<int16_t> data = FrameSignal(441000, 6);  // 10 s
    const int handle = StreamOf(PcmWave(data, 2, kRate), 3);
    ASSERT_EQ(SetSoundVolume(255, handle), 0);
    ASSERT_EQ(StartSound(handle, PLAY_BACKGROUND, 1), 0);
    std::vector<int16_t> out = Play(3000);
    ASSERT_EQ(StopSound(handle), 0);
    EXPECT_EQ(IsSoundPlaying(handle), 0);
    const std::vector<int16_t> silent = Play(1000);
    EXPECT_EQ(Peak(Channel(silent, 0)), 0);
    ASSERT_EQ(StartSound(handle, PLAY_BACKGROUND, 0), 0);
    const std::vector<int16_t> resumed = Play(4000);
    out.insert(out.end(), resumed.begin(), resumed.end());
    EXPECT_EQ(FirstDifference(out, std::vector<int16_t>(data.begin(), data.begin() + static_cast<long>(out.size()))), -1);
    EXPECT_EQ(StartSound(handle, PLAY_BACKGROUND, 0), 0);  // already playing: nothing happens
    ASSERT_EQ(StartSound(handle, PLAY_BACKGROUND, 1), 0);
    const std::vector<int16_t> again = Play(2000);
    EXPECT_EQ(FirstDifference(again, std::vector<int16_t>(data.begin(), data.begin() + static_cast<long>(again.size()))), -1);
}

TEST_F(StreamTest, StartingASharerTakesTheRingAndDeletionWaitsForTheLastSharer) {
    const std::vector<int16_t> a = FrameSignal(441000, 7), b = FrameSignal(441000, 8);
    const int blocks = Blocks();
    const int owner = StreamOf(PcmWave(a, 2, kRate));
    const int sharer = StreamOf(PcmWave(b, 2, kRate), 2, owner);
    ASSERT_NE(sharer, -1);
    const int other = StreamOf(PcmWave(FrameSignal(1000, 9), 1, kRate), 2, owner);  // another format: a ring of its own
    ASSERT_NE(other, -1);
    ASSERT_EQ(StartSound(owner, PLAY_BACKGROUND, 1), 0);
    Play(1000);
    ASSERT_EQ(StartSound(sharer, PLAY_BACKGROUND, 1), 0);
    EXPECT_EQ(IsSoundPlaying(sharer), 1);
    EXPECT_EQ(IsSoundPlaying(owner), 0);   // the ring is the sharer's now
    EXPECT_EQ(StopSound(owner), 0);        // gives up: the sharer plays on
    const std::vector<int16_t> out = Play(5000);
    EXPECT_EQ(FirstDifference(out, std::vector<int16_t>(b.begin(), b.begin() + static_cast<long>(out.size()))), -1);

    // The owner starts from where its last fill began: its beginning.
    ASSERT_EQ(StartSound(owner, PLAY_BACKGROUND, 0), 0);
    EXPECT_EQ(IsSoundPlaying(sharer), 0);
    const std::vector<int16_t> back = Play(5000);
    EXPECT_EQ(FirstDifference(back, std::vector<int16_t>(a.begin(), a.begin() + static_cast<long>(back.size()))), -1);

    // A sharer stopped frees the ring; once the owner has filled it, the sharer starts over.
    ASSERT_EQ(StartSound(sharer, PLAY_BACKGROUND, 1), 0);
    Play(1000);
    ASSERT_EQ(StopSound(sharer), 0);
    ASSERT_EQ(StartSound(owner, PLAY_BACKGROUND, 1), 0);
    Play(500);
    ASSERT_EQ(StopSound(owner), 0);
    ASSERT_EQ(StartSound(sharer, PLAY_BACKGROUND, 0), 0);
    const std::vector<int16_t> over = Play(1000);
    EXPECT_EQ(FirstDifference(over, std::vector<int16_t>(b.begin(), b.begin() + static_cast<long>(over.size()))), -1);

    // Deleting the owner while shared leaves a handle the program can no longer use.
    ASSERT_EQ(DeleteSoundHandle(owner), 0);
    EXPECT_EQ(IsSoundPlaying(owner), -1);
    EXPECT_EQ(StartSound(owner, PLAY_LOOP, 1), -1);
    EXPECT_EQ(DeleteSoundHandle(owner), -1);
    ASSERT_EQ(StartSound(sharer, PLAY_BACKGROUND, 1), 0);
    Play(1000);
    EXPECT_EQ(DeleteSoundHandle(sharer), 0);
    EXPECT_EQ(DeleteSoundHandle(other), 0);
    EXPECT_EQ(zq::HandleCount(zq::HandleKind::Sound), 0);
    EXPECT_EQ(Blocks(), blocks);
}

TEST_F(StreamTest, PositionCountsPlayedTimeForStreamedAndMemorySounds) {
    const std::vector<int16_t> data = FrameSignal(88200, 10);  // 2 s
    const int memory = CreateSoundFromMemory(PcmWave(data, 2, kRate).data(), static_cast<int>(PcmWave(data, 2, kRate).size()), 1, -1);
    const int looping = StreamOf(PcmWave(data, 2, kRate));
    const int once = StreamOf(PcmWave(data, 2, kRate), 3);
    EXPECT_EQ(GetSoundPositionMs(looping), 0);
    ASSERT_EQ(StartSound(memory, PLAY_BACKGROUND, 1), 0);
    ASSERT_EQ(StartSound(looping, PLAY_LOOP, 1), 0);
    ASSERT_EQ(StartSound(once, PLAY_BACKGROUND, 1), 0);
    const int played = Milliseconds(Play(1500));
    EXPECT_NEAR(GetSoundPositionMs(memory), played, 1);
    EXPECT_NEAR(GetSoundPositionMs(looping), played, 1);
    EXPECT_NEAR(GetSoundPositionMs(once), played, 1);
    const int later = played + Milliseconds(Play(1200));
    EXPECT_NEAR(GetSoundPositionMs(looping), later - 2000, 1);  // counted again from the loop's restart
    EXPECT_EQ(GetSoundPositionMs(once), 2000);                  // never beyond the sound's length
    EXPECT_EQ(GetSoundPositionMs(-1), -1);
}

TEST_F(StreamTest, FailuresWriteTheirMessagesAndLeaveTheHandleAsItWas) {
    const Bytes wave = PcmWave(FrameSignal(44100, 11), 2, kRate);
    std::ofstream("junk.wav") << "not a sound file at all";
    struct Case {
        const char *what;
        std::function<int(int handle)> add;
        std::vector<const char *> lines;
    };
    const Case cases[] = {
        {"a fourth source",
         [&](int h) { return AddSource(h, wave, 0) | AddSource(h, wave, 0) | AddSource(h, wave, 0); },
         {"ストリーム風サウンドの制御データ領域がいっぱいです\n"}},
        {"another rate",
         [&](int h) { return AddSource(h, PcmWave(FrameSignal(22050, 12), 2, 22050), 0); },
         {"フォーマットの違う音声データは同時に使うことは出来ません\n",
          "ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n"}},
        {"a playing stream",
         [&](int h) {
             StartSound(h, PLAY_LOOP, 1);
             return AddSource(h, wave, 0);
         },
         {"既に再生中のストリームサウンドデータにデータを追加しようとしました\n"}},
        {"a missing file",
         [&](int h) { return AddStreamSoundFile("missing.ogg", 0, h, 3, -1); },
         {"右記のＷＡＶファイルのロードに失敗しました：missing.ogg \n"}},
        {"a file no reader takes",
         [&](int h) { return AddStreamSoundFile("junk.wav", 0, h, 3, -1); },
         {"音声データのオープンに失敗しました\n", "右記のＷＡＶファイルのセットアップに失敗しました：junk.wav \n"}},
        {"a memory sound",
         [&](int) {
             const int memory = CreateSoundFromMemory(wave.data(), static_cast<int>(wave.size()), 1, -1);
             return AddSource(memory, wave, 0);
         },
         {"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int handle = StreamOf(wave);
        ASSERT_NE(handle, -1);
        const size_t mark = ReadLog().size();
        EXPECT_EQ(c.add(handle), -1);
        const std::string log = LogSince(mark);
        for (const char *line : c.lines) EXPECT_NE(log.find(Sjis(line)), std::string::npos) << line;
        EXPECT_EQ(StopSound(handle), 0);
        ASSERT_EQ(StartSound(handle, PLAY_BACKGROUND, 1), 0);
        EXPECT_EQ(IsSoundPlaying(handle), 1);  // still a working stream
        DeleteAllSounds();
    }
    // A stream load that fails leaves no handle; the data type takes only its four values.
    SetSoundDataType(3);
    EXPECT_EQ(LoadSoundFile("junk.wav", 1, -1), -1);
    SetSoundDataType(0);
    EXPECT_EQ(zq::HandleCount(zq::HandleKind::Sound), 0);
    EXPECT_EQ(SetSoundDataType(4), -1);
    EXPECT_EQ(SetSoundDataType(-1), -1);
    EXPECT_EQ(RefillStreamSound(0x10000000), -1);
    EXPECT_EQ(PrepareStreamSound(0x10000000), -1);
}

// Sources that end early or are cut off play what is valid and go on with the next one (damaged
// files of every kind go through the stream in the sound fuzzer's replay).
TEST_F(StreamTest, DamagedSourcesEndOrLoopCleanlyWithWhatWasValid) {
    const std::vector<int16_t> good = FrameSignal(50000, 13);
    const Bytes goodWave = PcmWave(good, 2, kRate);
    // Cut off 1001 bytes into the data (a partial frame), while its header claims 2 seconds.
    Bytes cut = PcmWave(FrameSignal(44100 * 2, 14), 2, kRate);
    cut.resize(PcmWave({}, 2, kRate).size() + 1001);
    const std::vector<int16_t> cutValid(FrameSignal(250, 14));
    const Bytes empty = PcmWave({}, 2, kRate);
    // An Ogg cut off in the middle, and one with a run of garbage over a page in the middle: the
    // stream plays exactly what the decoder makes of the damaged file as a whole, and nothing
    // left over in the ring.
    std::vector<int16_t> tone;
    for (int i = 0; i < 4 * kRate; ++i) {  // noisy enough to fill many pages
        const auto v = static_cast<int16_t>(7000 * std::sin(i * 0.023) + (i * 7919 % 4001) - 2000);
        tone.insert(tone.end(), {v, static_cast<int16_t>(-v)});
    }
    const Bytes ogg = EncodeVorbis(tone, 2, kRate);
    Bytes cutOgg(ogg.begin(), ogg.begin() + static_cast<long>(ogg.size() * 6 / 10));
    Bytes garbledOgg = ogg;
    std::fill(garbledOgg.begin() + static_cast<long>(ogg.size() / 2), garbledOgg.begin() + static_cast<long>(ogg.size() / 2 + 300), 0x5A);
    const std::vector<int16_t> clean = MemoryConverter(ogg).Whole();
    const std::vector<int16_t> cutOggValid = MemoryConverter(cutOgg).Whole();
    const std::vector<int16_t> garbledValid = MemoryConverter(garbledOgg).Whole();
    ASSERT_GT(cutOggValid.size(), clean.size() / 3);
    ASSERT_LT(cutOggValid.size(), clean.size());
    EXPECT_TRUE(std::equal(cutOggValid.begin(), cutOggValid.end(), clean.begin()));
    ASSERT_GT(garbledValid.size(), clean.size() / 3);
    struct Case {
        const char *what;
        std::vector<const Bytes *> list;
        std::vector<const std::vector<int16_t> *> expected;
        int sourceType;
    };
    const Case cases[] = {
        {"cut off mid-frame", {&goodWave, &cut}, {&good, &cutValid}, 2},
        {"empty", {&empty, &goodWave, &empty}, {&good}, 2},
        {"Ogg cut off, read while playing", {&cutOgg, &goodWave}, {&cutOggValid, &good}, 3},
        {"Ogg garbled mid-file, read while playing", {&garbledOgg}, {&garbledValid}, 3},
        {"Ogg garbled mid-file, in memory", {&garbledOgg, &goodWave}, {&garbledValid, &good}, 2},
    };
    for (const Case &c : cases) {
        for (const int playType : {PLAY_LOOP, PLAY_BACKGROUND}) {
            SCOPED_TRACE(testing::Message() << c.what << ", play type " << playType);
            const int handle = StreamOf(*c.list[0], c.sourceType);
            ASSERT_NE(handle, -1);
            for (size_t i = 1; i < c.list.size(); ++i) ASSERT_EQ(AddSource(handle, *c.list[i], 0), 0);
            ASSERT_EQ(StartSound(handle, playType, 1), 0);
            const std::vector<int16_t> out = Play(9000);
            std::vector<int16_t> expected;
            if (playType == PLAY_LOOP) {
                expected = Repeat(c.expected, out.size() / 2);
            } else {
                for (const auto *piece : c.expected) expected.insert(expected.end(), piece->begin(), piece->end());
                expected.resize(out.size(), 0);
            }
            EXPECT_EQ(FirstDifference(out, expected), -1);
            EXPECT_EQ(IsSoundPlaying(handle), playType == PLAY_LOOP ? 1 : 0);
            DeleteSoundHandle(handle);
        }
    }
    // Nothing but empty sources: the stream ends at once, looping or not, and never hangs.
    for (const int playType : {PLAY_LOOP, PLAY_BACKGROUND}) {
        const int handle = StreamOf(empty);
        ASSERT_EQ(AddSource(handle, empty, -1), 0);
        ASSERT_EQ(StartSound(handle, playType, 1), 0);
        EXPECT_EQ(Peak(Channel(Play(1000), 0)), 0);
        EXPECT_EQ(IsSoundPlaying(handle), 0);
        DeleteSoundHandle(handle);
    }
}

TEST_F(StreamTest, DeletingAPlayingStreamReleasesEverything) {
    const int blocks = Blocks();
    const Bytes ogg = EncodeVorbis(FrameSignal(441000, 16), 2, kRate);
    const int handle = StreamOf(ogg, 3);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(AddSource(handle, PcmWave(FrameSignal(44100, 17), 2, kRate), -1), 0);
    ASSERT_EQ(StartSound(handle, PLAY_LOOP, 1), 0);
    Play(2000);
    ASSERT_EQ(DeleteSoundHandle(handle), 0);
    EXPECT_EQ(IsSoundPlaying(handle), -1);
    EXPECT_EQ(Peak(Channel(Play(500), 0)), 0);
    EXPECT_EQ(Blocks(), blocks);  // ring, converters, images and the open file's read cache
    // The file is closed: it can be removed and written again.
    EXPECT_TRUE(std::filesystem::remove("source0.snd"));
}

}  // namespace
