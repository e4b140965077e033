// The software mixer behind a host's audio service: sound buffers of linear PCM (8 or 16 bits, mono
// or stereo, any rate) mixed into 16-bit stereo output at the device rate. Duplicates share their
// buffer's PCM data, and a buffer may be made over data its caller decoded, so it is held once. Each buffer has a play cursor, a looping flag, volume (hundredths of a decibel,
// 0 to -10000), pan (-10000 left .. 10000 right) and a playback frequency; resampling interpolates
// linearly, and a looping buffer interpolates across its end into its start so loops do not click.
//
// Buffers are created, changed and released on the caller's thread; Mix runs on the audio thread.
// Both hold the mixer's lock, and Mix neither allocates nor frees. Mixing saturates.
#pragma once

#include <cstdint>
#include <mutex>

namespace zq {

constexpr int kMixerRate = 44100;
constexpr int kMixerChannels = 2;
// Room for every sound handle (4,096) with its ten buffers, and some to spare for the host's own;
// the table starts small and doubles up to this as buffers are made.
constexpr int kMixerBufferLimit = 4096 * 10 + 256;
constexpr int kMixerInitialBuffers = 256;
constexpr int kMinBufferFrequency = 100;
constexpr int kMaxBufferFrequency = 200000;
constexpr int kSilentVolume = -10000;

// Format of a sound buffer's PCM data.
struct SoundBufferFormat {
    int channels;       // 1 or 2
    int sampleRate;     // frames per second
    int bitsPerSample;  // 8 (unsigned) or 16 (signed)
};

// Status bits of a buffer.
constexpr int kBufferPlaying = 1;
constexpr int kBufferLooping = 4;

class AudioMixer {
public:
    AudioMixer() = default;
    ~AudioMixer();
    AudioMixer(const AudioMixer &) = delete;
    AudioMixer &operator=(const AudioMixer &) = delete;

    // Starts with an empty buffer table (tracked allocation); false when it cannot be allocated.
    bool Open();
    // Releases every buffer and the table.
    void Close();
    bool IsOpen() const { return voices_ != nullptr; }

    // Buffer ids are 1 and up; 0 means failure.
    int Create(const SoundBufferFormat &format, int bytes);
    // A buffer over a tracked block of PCM data, which it takes over: freed with the last buffer
    // that shares it. 0 (and the block left to the caller) on failure.
    int CreateOver(const SoundBufferFormat &format, void *data, int bytes);
    int Duplicate(int id);
    bool Release(int id);
    bool Play(int id, bool loop);
    bool Stop(int id);
    int Status(int id);  // kBuffer* bits, -1 for an unknown id
    bool SetVolume(int id, int hundredthsOfDecibel);
    bool SetPan(int id, int pan);
    bool SetFrequency(int id, int hertz);  // 0: the data's own rate
    bool GetPosition(int id, int *bytes);
    bool SetPosition(int id, int bytes);
    // The region [offset, offset + bytes) of the data as one or two parts (wrapping at the end).
    bool Lock(int id, int offset, int bytes, void **part1, int *size1, void **part2, int *size2);
    bool Unlock(int id);

    // Adds every playing buffer into `frames` stereo frames of output (overwritten, not added to).
    void Mix(int16_t *out, int frames);

private:
    struct SharedData;
    struct Voice;
    Voice *Find(int id);
    // A free slot, growing the table when it is full; -1 at the limit or when memory runs out.
    // Growing moves the voices: Voice pointers taken before it are stale.
    int FreeSlot();
    // The voice of a new buffer over `data` in the free slot; 0 when the format is not taken.
    int AddVoice(const SoundBufferFormat &format, SharedData *data, int slot);
    static bool FormatTaken(const SoundBufferFormat &format, int bytes);

    std::mutex lock_;
    Voice *voices_ = nullptr;
    int capacity_ = 0;
    int highest_ = 0;   // slots [0, highest_) may be in use
    int freeHint_ = 0;  // no slot below it is free
};

// Linear gain in 1/65536 units of an attenuation in hundredths of a decibel (0 = unity).
int32_t GainOfAttenuation(int hundredthsOfDecibel);

}  // namespace zq
