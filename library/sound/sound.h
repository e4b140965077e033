// Sound handles and playback as the rest of the library sees them: start and end, the per-frame
// streaming step that message processing runs, and the records the streaming code shares.
#pragma once

#include "platform/codec.h"

namespace zq {

constexpr int kMaxBuffersPerSound = 10;

int InitSound();         // 0, or -1 when no sound output is available (the program runs silent)
int EndSound();
void StepSoundStreams();
bool IsSoundOpen();

// A new sound record (handle -1) or the re-creation of a deleted handle; the handle or -1.
int AddSoundData(int handle);

// How loads keep their data (SetSoundDataType): 0 decodes into memory (the default after
// start-up), other values stream.
int SoundDataType();

// The record of a valid sound handle, a delete-pending streamed one included; nullptr otherwise.
// A decode still running for it is waited for first.
struct SoundRecord;
SoundRecord *SoundRecordOf(int handle);
// A memory sound from a file image. With ownedImage (the same block as image, tracked) the image
// is handed over, and a compressed sound is decoded on a thread of its own after its first frame.
int CreateSoundFromImage(const void *image, int size, int bufferCount, void *ownedImage);

// Logs the message and ends the program (a sound buffer that cannot be made).
[[noreturn]] void SoundErrorExit(const char *utf8);

// Sound-buffer attenuation in hundredths of a decibel for a volume of 0..255.
int VolumeToAttenuation(int volume);

struct SoundBufferEntry {
    int inUse;
    int buffer;  // the host's sound buffer id
};

enum SoundKind { kSoundInMemory = 0, kSoundStreamed = 1 };

struct StreamRecord;  // private to the streaming code
struct SoundDecode;   // private to the sound code: a decode still running

struct SoundRecord {
    int check;
    SoundBufferEntry buffers[kMaxBuffersPerSound];
    SoundFormat format;
    int kind;
    int startTime;
    StreamRecord *stream;  // kind 1 only
    int pcmSize;
    void *pcm;  // the decoded data, held by the sound buffers (freed with the last of them)
    int copyNeeded[kMaxBuffersPerSound];
    int bufferCount;
    int currentIndex;
    SoundDecode *decode;  // a decode still running for the handle, or null
};

}  // namespace zq
