// The software mixer: buffer table, shared PCM data with a reference count, and the mixing loop,
// one instantiation per sample layout so that no branch in the loop depends on the format.
#include "platform/audio_mixer.h"

#include "zqlib.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace zq {

// Shared by a voice and every duplicate of it. The count goes up in Duplicate and down in Release,
// and the release that brings it to zero frees the record together with any adopted block.
struct AudioMixer::SharedData {
    int references;
    int size;
    uint8_t *bytes;  // follows the record in the same allocation, or the adopted block
    void *adopted;   // a tracked block taken over from the caller, freed with the record; or null
};

// One slot of the table. Its id is the slot index plus one, and an all-zero slot is unused. frames
// is the data size divided by the frame size, so a trailing partial frame is never played.
struct AudioMixer::Voice {
    bool used;
    SharedData *data;
    SoundBufferFormat format;
    int frameBytes;
    int frames;
    bool playing;
    bool looping;
    uint64_t position;  // frames in 32.32 fixed point
    uint64_t step;      // source frames per output frame in 32.32 fixed point
    int volume;
    int pan;
    int frequency;
    int32_t gainLeft, gainRight;  // 1/65536 units
};

namespace {

// Mix sums at most this many frames at a time into a stack accumulator of kMixerChannels int32
// values per frame.
constexpr int kMixChunkFrames = 256;
constexpr int kUnityGain = 65536;

// Fixed-point step: when frequency equals kMixerRate the step is 1 << 32, one source frame per
// output frame, and twice that rate gives 2 << 32.
uint64_t StepOf(int frequency) { return (static_cast<uint64_t>(frequency) << 32) / kMixerRate; }

// Brings both layouts to the signed 16-bit range. 16-bit data is read little-endian. 8-bit data is
// unsigned around 128, so 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
template <int Bits>
inline int32_t SampleAt(const uint8_t *p) {
    if constexpr (Bits == 16) {
        return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    } else {
        return (static_cast<int32_t>(p[0]) - 128) << 8;
    }
}

// Mixes one voice into the accumulator; returns false once a one-shot voice has run out.
template <int Bits, int Channels>
bool MixVoice(const uint8_t *data, int frames, bool looping, uint64_t &position, uint64_t step, int32_t gainLeft,
              int32_t gainRight, int32_t *acc, int count) {
    // length is the frame count in the same 32.32 form as position, so the two compare directly.
    constexpr int kSampleBytes = Bits / 8;
    constexpr int kFrameBytes = kSampleBytes * Channels;
    const uint64_t length = static_cast<uint64_t>(frames) << 32;
    for (int i = 0; i < count; ++i) {
        // A looping voice wraps by modulo, so a step larger than the whole buffer still lands
        // inside it.
        if (position >= length) {
            if (!looping) return false;
            position %= length;
        }
        const uint32_t index = static_cast<uint32_t>(position >> 32);
        uint32_t next = index + 1;
        // The frame to blend toward wraps to the first frame when looping; otherwise the last
        // frame blends with itself.
        if (next >= static_cast<uint32_t>(frames)) next = looping ? 0 : index;
        // The top 15 bits of the 32-bit fraction. A fraction of 0x80000000 gives 0x4000, so the
        // result is halfway between the two frames.
        const int32_t fraction = static_cast<int32_t>((position >> 17) & 0x7FFF);
        const uint8_t *a = data + static_cast<size_t>(index) * kFrameBytes;
        const uint8_t *b = data + static_cast<size_t>(next) * kFrameBytes;
        const int32_t l0 = SampleAt<Bits>(a), l1 = SampleAt<Bits>(b);
        // (l1 - l0) * fraction is at most 65535 × 32767, which still fits in int32.
        const int32_t left = l0 + (((l1 - l0) * fraction) >> 15);
        // Mono data feeds both output channels, each through its own gain.
        int32_t right = left;
        if constexpr (Channels == 2) {
            const int32_t r0 = SampleAt<Bits>(a + kSampleBytes), r1 = SampleAt<Bits>(b + kSampleBytes);
            right = r0 + (((r1 - r0) * fraction) >> 15);
        }
        acc[2 * i] += static_cast<int32_t>((static_cast<int64_t>(left) * gainLeft) >> 16);
        acc[2 * i + 1] += static_cast<int32_t>((static_cast<int64_t>(right) * gainRight) >> 16);
        position += step;
    }
    // A one-shot voice that reached its end during this chunk reports it now, not one chunk later.
    if (position >= length && !looping) return false;
    return true;
}

// Clips the sum of all voices to int16 instead of letting it wrap.
inline int16_t Saturate(int32_t value) { return static_cast<int16_t>(std::clamp(value, -32768, 32767)); }

}  // namespace

// Turns hundredths of a decibel into a 1/65536 amplitude factor, 10^(x/2000). For example, -600
// gives 10^-0.3 ≈ 0.501, which is 32846. Zero and above give unity, and kSilentVolume and below
// give 0.
int32_t GainOfAttenuation(int hundredthsOfDecibel) {
    if (hundredthsOfDecibel >= 0) return kUnityGain;
    if (hundredthsOfDecibel <= kSilentVolume) return 0;
    return static_cast<int32_t>(std::lround(kUnityGain * std::pow(10.0, hundredthsOfDecibel / 2000.0)));
}

AudioMixer::~AudioMixer() { Close(); }

// Does nothing if already open. The new table starts zero-filled, so every slot starts unused.
bool AudioMixer::Open() {
    if (voices_ != nullptr) return true;
    void *table = TrackedAllocZero(static_cast<int>(sizeof(Voice)) * kMixerInitialBuffers, "", 0);
    if (table == nullptr) return false;
    std::lock_guard<std::mutex> guard(lock_);
    voices_ = static_cast<Voice *>(table);
    capacity_ = kMixerInitialBuffers;
    highest_ = freeHint_ = 0;
    return true;
}

// Voices are released first so that their shared data is freed. The table is then detached under
// the lock, so Mix, which checks for a null table, stops reading it before it is freed.
void AudioMixer::Close() {
    if (voices_ == nullptr) return;
    for (int slot = 0; slot < highest_; ++slot) {
        if (voices_[slot].used) Release(slot + 1);
    }
    Voice *table;
    {
        std::lock_guard<std::mutex> guard(lock_);
        table = voices_;
        voices_ = nullptr;
        capacity_ = highest_ = freeHint_ = 0;
    }
    TrackedFree(table);
}

// Valid ids run from 1 to highest_, and only slots marked used count.
AudioMixer::Voice *AudioMixer::Find(int id) {
    if (voices_ == nullptr || id < 1 || id > highest_ || !voices_[id - 1].used) return nullptr;
    return &voices_[id - 1];
}

// freeHint_ never lies above the lowest free slot, because Release lowers it. When the table is
// full it doubles, up to kMixerBufferLimit. The copy and the swap happen under the lock because
// Mix walks the table. The new table is zero-filled past the copy, and the first new slot is
// returned: capacity 8 grows to 16 and returns slot 8.
int AudioMixer::FreeSlot() {
    for (int slot = freeHint_; slot < capacity_; ++slot) {
        if (!voices_[slot].used) return freeHint_ = slot;
    }
    if (capacity_ >= kMixerBufferLimit) return -1;
    const int grown = std::min(capacity_ * 2, kMixerBufferLimit);
    auto *table = static_cast<Voice *>(TrackedAllocZero(static_cast<int>(sizeof(Voice)) * grown, "", 0));
    if (table == nullptr) return -1;
    Voice *old;
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::copy(voices_, voices_ + capacity_, table);
        old = voices_;
        voices_ = table;
    }
    TrackedFree(old);
    freeHint_ = capacity_;
    capacity_ = grown;
    return freeHint_;
}

// The size check guarantees at least one whole frame, so AddVoice has frames ≥ 1 and GetPosition's
// frames - 1 never goes negative.
bool AudioMixer::FormatTaken(const SoundBufferFormat &format, int bytes) {
    if (format.channels < 1 || format.channels > 2 || (format.bitsPerSample != 8 && format.bitsPerSample != 16) ||
        format.sampleRate < kMinBufferFrequency || format.sampleRate > kMaxBufferFrequency) {
        return false;
    }
    return bytes >= format.channels * format.bitsPerSample / 8;
}

// The voice is built outside the lock and published in one assignment. highest_ grows to cover the
// new slot.
int AudioMixer::AddVoice(const SoundBufferFormat &format, SharedData *data, int slot) {
    Voice voice = {};
    voice.used = true;
    voice.data = data;
    voice.format = format;
    voice.frameBytes = format.channels * format.bitsPerSample / 8;
    voice.frames = data->size / voice.frameBytes;
    voice.frequency = format.sampleRate;
    voice.step = StepOf(format.sampleRate);
    voice.gainLeft = voice.gainRight = kUnityGain;
    std::lock_guard<std::mutex> guard(lock_);
    voices_[slot] = voice;
    highest_ = std::max(highest_, slot + 1);
    return slot + 1;
}

int AudioMixer::Create(const SoundBufferFormat &format, int bytes) {
    if (voices_ == nullptr || !FormatTaken(format, bytes)) return 0;
    // Keeps header plus data within int, because both share one allocation.
    if (bytes > INT_MAX - static_cast<int>(sizeof(SharedData))) return 0;
    const int slot = FreeSlot();
    if (slot < 0) return 0;
    auto *data = static_cast<SharedData *>(TrackedAllocZero(static_cast<int>(sizeof(SharedData)) + bytes, "", 0));
    if (data == nullptr) return 0;
    data->references = 1;
    data->size = bytes;
    data->bytes = reinterpret_cast<uint8_t *>(data + 1);
    // 8-bit silence is 0x80. 16-bit silence is the zero fill already there.
    if (format.bitsPerSample == 8) std::memset(data->bytes, 0x80, static_cast<size_t>(bytes));
    return AddVoice(format, data, slot);
}

// Only the header is allocated here. The caller's block becomes the data and is freed with the
// record. When 0 is returned, the block is left with the caller.
int AudioMixer::CreateOver(const SoundBufferFormat &format, void *block, int bytes) {
    if (voices_ == nullptr || block == nullptr || !FormatTaken(format, bytes)) return 0;
    const int slot = FreeSlot();
    if (slot < 0) return 0;
    auto *data = static_cast<SharedData *>(TrackedAlloc(static_cast<int>(sizeof(SharedData)), "", 0));
    if (data == nullptr) return 0;
    data->references = 1;
    data->size = bytes;
    data->bytes = static_cast<uint8_t *>(block);
    data->adopted = block;
    return AddVoice(format, data, slot);
}

// The copy shares the data and keeps its format, but starts stopped at frame 0, at full volume,
// centred, and at the format's own rate.
int AudioMixer::Duplicate(int id) {
    const Voice *original = Find(id);
    if (original == nullptr) return 0;
    Voice voice = *original;  // before the table may move
    const int slot = FreeSlot();
    if (slot < 0) return 0;
    std::lock_guard<std::mutex> guard(lock_);
    voice.data->references += 1;
    voice.playing = voice.looping = false;
    voice.position = 0;
    voice.volume = voice.pan = 0;
    voice.frequency = voice.format.sampleRate;
    voice.step = StepOf(voice.frequency);
    voice.gainLeft = voice.gainRight = kUnityGain;
    voices_[slot] = voice;
    highest_ = std::max(highest_, slot + 1);
    return slot + 1;
}

// The count drops and the slot clears under the lock, so Mix never meets a voice whose data is
// gone. The free itself happens after the lock is let go. highest_ then shrinks past any trailing
// unused slots.
bool AudioMixer::Release(int id) {
    Voice *voice = Find(id);
    if (voice == nullptr) return false;
    SharedData *unused = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (--voice->data->references == 0) unused = voice->data;
        *voice = Voice{};
        while (highest_ > 0 && !voices_[highest_ - 1].used) --highest_;
        freeHint_ = std::min(freeHint_, id - 1);
    }
    if (unused != nullptr) {
        if (unused->adopted != nullptr) TrackedFree(unused->adopted);
        TrackedFree(unused);
    }
    return true;
}

// Position is left alone: a stopped voice resumes where it stopped, and one that ran out starts
// over because Mix rewound it.
bool AudioMixer::Play(int id, bool loop) {
    Voice *voice = Find(id);
    if (voice == nullptr) return false;
    std::lock_guard<std::mutex> guard(lock_);
    voice->playing = true;
    voice->looping = loop;
    return true;
}

bool AudioMixer::Stop(int id) {
    Voice *voice = Find(id);
    if (voice == nullptr) return false;
    std::lock_guard<std::mutex> guard(lock_);
    voice->playing = false;
    return true;
}

// Returns -1 for an unknown id, 0 while stopped, otherwise the playing flag plus the looping flag
// when set.
int AudioMixer::Status(int id) {
    Voice *voice = Find(id);
    if (voice == nullptr) return -1;
    std::lock_guard<std::mutex> guard(lock_);
    if (!voice->playing) return 0;
    return kBufferPlaying | (voice->looping ? kBufferLooping : 0);
}

// Volume must lie between kSilentVolume and 0. The pan attenuates only the opposite side by |pan|
// hundredths of a decibel: at volume 0 and pan 600, left is 32846 and right is 65536.
bool AudioMixer::SetVolume(int id, int hundredthsOfDecibel) {
    Voice *voice = Find(id);
    if (voice == nullptr || hundredthsOfDecibel > 0 || hundredthsOfDecibel < kSilentVolume) return false;
    const int pan = voice->pan;
    const int32_t gain = GainOfAttenuation(hundredthsOfDecibel);
    const int32_t panGain = GainOfAttenuation(-std::abs(pan));
    std::lock_guard<std::mutex> guard(lock_);
    voice->volume = hundredthsOfDecibel;
    voice->gainLeft = pan > 0 ? static_cast<int32_t>((static_cast<int64_t>(gain) * panGain) >> 16) : gain;
    voice->gainRight = pan < 0 ? static_cast<int32_t>((static_cast<int64_t>(gain) * panGain) >> 16) : gain;
    return true;
}

// Stores the pan and then recomputes both gains through SetVolume with the stored volume.
bool AudioMixer::SetPan(int id, int pan) {
    Voice *voice = Find(id);
    if (voice == nullptr || pan < -10000 || pan > 10000) return false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        voice->pan = pan;
    }
    return SetVolume(id, voice->volume);
}

bool AudioMixer::SetFrequency(int id, int hertz) {
    Voice *voice = Find(id);
    if (voice == nullptr) return false;
    // Zero restores the rate the buffer was created with.
    if (hertz == 0) hertz = voice->format.sampleRate;
    if (hertz < kMinBufferFrequency || hertz > kMaxBufferFrequency) return false;
    std::lock_guard<std::mutex> guard(lock_);
    voice->frequency = hertz;
    voice->step = StepOf(hertz);
    return true;
}

bool AudioMixer::GetPosition(int id, int *bytes) {
    Voice *voice = Find(id);
    if (voice == nullptr) return false;
    std::lock_guard<std::mutex> guard(lock_);
    // Reports whole frames in bytes and drops the fraction. A position of 10.5 frames with 4-byte
    // frames reads 40, and a position past the end reads as the last frame.
    const uint64_t frame = std::min<uint64_t>(voice->position >> 32, static_cast<uint64_t>(voice->frames - 1));
    *bytes = static_cast<int>(frame) * voice->frameBytes;
    return true;
}

bool AudioMixer::SetPosition(int id, int bytes) {
    Voice *voice = Find(id);
    if (voice == nullptr || bytes < 0 || bytes >= voice->data->size) return false;
    std::lock_guard<std::mutex> guard(lock_);
    // Rounds down to the start of a frame and clears the fraction.
    voice->position = static_cast<uint64_t>(bytes / voice->frameBytes) << 32;
    return true;
}

// The caller writes through the pointers between Lock and Unlock while the audio thread may be
// mixing other parts of the same data (a stream's ring is written ahead of its play cursor). Both
// take the mixer's lock, so that what Mix read before Lock comes before the caller's writes and the
// caller's writes come before what Mix reads after Unlock; the lock is not held in between, so a
// slow writer (a stream decoding its next block) never stalls the audio thread.
bool AudioMixer::Lock(int id, int offset, int bytes, void **part1, int *size1, void **part2, int *size2) {
    Voice *voice = Find(id);
    if (voice == nullptr) return false;
    const int size = voice->data->size;
    // The range may wrap past the end of the data. With size 1000, offset 900 and 300 bytes, part1
    // is 100 bytes at 900 and part2 is 200 bytes at 0. Without a wrap, part2 is null and size2 is
    // 0.
    if (offset < 0 || offset >= size || bytes <= 0 || bytes > size) return false;
    std::lock_guard<std::mutex> guard(lock_);
    const int first = std::min(bytes, size - offset);
    *part1 = voice->data->bytes + offset;
    *size1 = first;
    if (part2 != nullptr) *part2 = first < bytes ? voice->data->bytes : nullptr;
    if (size2 != nullptr) *size2 = bytes - first;
    return true;
}

bool AudioMixer::Unlock(int id) {
    if (Find(id) == nullptr) return false;
    std::lock_guard<std::mutex> guard(lock_);
    return true;
}

// Runs entirely under the lock, so no setter or table change happens in the middle of a pass.
// Output is interleaved, kMixerChannels samples per frame.
void AudioMixer::Mix(int16_t *out, int frames) {
    std::lock_guard<std::mutex> guard(lock_);
    int32_t acc[kMixChunkFrames * kMixerChannels];
    while (frames > 0) {
        const int count = std::min(frames, kMixChunkFrames);
        std::memset(acc, 0, sizeof(int32_t) * kMixerChannels * static_cast<size_t>(count));
        for (int slot = 0; voices_ != nullptr && slot < highest_; ++slot) {
            Voice &v = voices_[slot];
            if (!v.used || !v.playing) continue;
            bool more;
            const uint8_t *data = v.data->bytes;
            if (v.format.bitsPerSample == 16) {
                more = v.format.channels == 2
                           ? MixVoice<16, 2>(data, v.frames, v.looping, v.position, v.step, v.gainLeft, v.gainRight, acc, count)
                           : MixVoice<16, 1>(data, v.frames, v.looping, v.position, v.step, v.gainLeft, v.gainRight, acc, count);
            } else {
                more = v.format.channels == 2
                           ? MixVoice<8, 2>(data, v.frames, v.looping, v.position, v.step, v.gainLeft, v.gainRight, acc, count)
                           : MixVoice<8, 1>(data, v.frames, v.looping, v.position, v.step, v.gainLeft, v.gainRight, acc, count);
            }
            // A one-shot voice that ran out stops and rewinds to frame 0.
            if (!more) {
                v.playing = false;
                v.position = 0;
            }
        }
        // Saturation comes only after every voice is summed, so no single voice is clipped on its
        // own.
        for (int i = 0; i < count * kMixerChannels; ++i) out[i] = Saturate(acc[i]);
        out += count * kMixerChannels;
        frames -= count;
    }
}

}  // namespace zq
