// Sound handles and playback: start-up of the host's audio device with a silent looping buffer,
// loading a sound by decoding it whole into one sound buffer plus duplicates (so the same sound
// can overlap itself), starting with buffer rotation, polling, stopping, volume, deletion.
//
// Relies on the host's audio service (platform/host.h), the converter for decoding, the file
// layer for reading files, and the handle tables. Without an audio device every operation fails
// and the program runs silent.
#include "sound/sound.h"

#include "zqlib.h"
#include "core/file_stream.h"
#include "core/handles.h"
#include "core/log.h"
#include "core/window.h"
#include "platform/host.h"
#include "platform/sjis.h"
#include "sound/converter.h"
#include "sound/stream.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace zq {

// The rest of a compressed sound's decode, running on a thread of its own while the program
// goes on loading; the handle exists already, and its first use waits for the end and makes the
// buffers, so what the program sees is what a decode on the spot gives.
struct SoundDecode {
    SoundConverter converter;
    MemoryStream *stream;
    void *image;  // the file image, freed at the end
    void *pcm;
    int capacity, delivered, bufferCount;
    bool volumeSet;
    int attenuation;  // set on the handle before the end, applied to its buffers then
    std::thread worker;
};

// Every sound handle may hold its full set of buffers: running out of mixer buffers ends the program.
static_assert(kMixerBufferLimit >= kSoundTableSize * kMaxBuffersPerSound);

namespace {

constexpr int kSilentBufferBytes = 400;  // 100 frames of 16-bit stereo
constexpr int kMaxVolume = 255;

struct SoundState {
    bool open;
    int silentBuffer;
    int dataType;
    int streamSampleSize;
};

SoundState &State() {
    static SoundState state;
    return state;
}

// Writes a formatted UTF-8 text as it is (the format carries its own line feeds).
void LogFormat(const char *utf8Format, ...) __attribute__((format(printf, 1, 2)));
void LogFormat(const char *utf8Format, ...) {
    char text[512];
    va_list args;
    va_start(args, utf8Format);
    std::vsnprintf(text, sizeof text, utf8Format, args);
    va_end(args);
    LogText(text);
}

// The Shift-JIS path in UTF-8, for the log.
struct PathText {
    explicit PathText(const char *sjis) { SjisToUtf8(sjis, text, sizeof text); }
    char text[kFilePathSize * 3];
};

// The record of a handle the program may use: a deleted stream kept for its sharers is not one.
SoundRecord *Record(int handle) {
    SoundRecord *record = SoundRecordOf(handle);
    return record != nullptr && !IsStreamDeletePending(record) ? record : nullptr;
}

const char *OkOrNo(bool ok) { return ok ? "OK" : "NO"; }

void CreateSilentBuffer() {
    Host &host = ActiveHost();
    SoundState &s = State();
    const SoundBufferFormat format = {2, kMixerRate, 16};
    s.silentBuffer = host.CreateSoundBuffer(format, kSilentBufferBytes);
    if (s.silentBuffer == 0) {
        LogLine("無音バッファの作成に失敗しました");
        return;
    }
    void *part1 = nullptr, *part2 = nullptr;
    int size1 = 0, size2 = 0;
    if (!host.LockSoundBuffer(s.silentBuffer, 0, kSilentBufferBytes, &part1, &size1, &part2, &size2)) {
        LogLine("無音バッファのロックに失敗しました");
        host.ReleaseSoundBuffer(s.silentBuffer);
        s.silentBuffer = 0;
        return;
    }
    std::memset(part1, 0, static_cast<size_t>(size1));
    if (part2 != nullptr) std::memset(part2, 0, static_cast<size_t>(size2));
    host.UnlockSoundBuffer(s.silentBuffer);
    host.PlaySoundBuffer(s.silentBuffer, true);
}

void LogDevicesAndCapabilities() {
    LogText("DirectSound デバイスを列挙します\n");
    RaiseLogIndent();
    AudioDeviceInfo device;
    for (int index = 0; ActiveHost().AudioDeviceAt(index, &device); ++index) {
        LogLine("モジュール名:%15s  ドライバ記述:%s ", device.module, device.description);
    }
    // The mixer takes any rate in its range, 8 or 16 bits, mono or stereo; the device itself runs
    // 16-bit stereo. Sound data lives in main memory: there is no separate sound memory.
    LogLine("最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ", kMaxBufferFrequency / 1000.0,
            kMinBufferFrequency / 1000.0);
    LogFormat("総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n", 0.0, 0.0);
    LogText("利用可能サンプリング精度\n");
    LogLine(" プライマリ １６bit = %s  ８bit = %s ", OkOrNo(true), OkOrNo(false));
    LogFormat(" セカンダリ １６bit = %s  ８bit = %s \n", OkOrNo(true), OkOrNo(true));
    LogText("利用可能チャンネル\n");
    LogLine(" プライマリ MONO = %s  STEREO = %s ", OkOrNo(false), OkOrNo(true));
    LogFormat(" セカンダリ MONO = %s  STEREO = %s \n", OkOrNo(true), OkOrNo(true));
    LowerLogIndent();
}

// The sound's buffers over its decoded block, which they take over (the duplicates share it: the
// sound is held once); pcmSize is a whole number of frames.
void MakeSoundBuffers(SoundRecord *record, const SoundFormat &format, void *pcm, int pcmSize, int bufferCount) {
    Host &host = ActiveHost();
    const SoundBufferFormat bufferFormat = {format.channels, static_cast<int>(format.sampleRate), format.bitsPerSample};
    const int first = host.CreateSoundBufferOver(bufferFormat, pcm, pcmSize);
    if (first == 0) {
        TrackedFree(pcm);
        SoundErrorExit("DirectSoundBuffer の作成に失敗しました");
    }
    record->buffers[0] = SoundBufferEntry{1, first};
    int made = 1;
    while (made < bufferCount) {
        const int copy = host.DuplicateSoundBuffer(first);
        if (copy == 0) break;
        record->buffers[made++] = SoundBufferEntry{1, copy};
    }
    record->bufferCount = made;
    record->format = format;
    record->pcmSize = pcmSize;
    record->pcm = pcm;
    record->kind = kSoundInMemory;
}

// A sound without one whole frame has nothing to play, and a format no buffer takes (a rate
// outside the mixer's range) would end the program: both count as failed conversions.
bool Playable(const SoundFormat &format) {
    return format.channels >= 1 && format.channels <= 2 && (format.bitsPerSample == 8 || format.bitsPerSample == 16) &&
           format.sampleRate >= static_cast<uint32_t>(kMinBufferFrequency) &&
           format.sampleRate <= static_cast<uint32_t>(kMaxBufferFrequency);
}

// Decodes run one at a time, in the order the loads asked for them.
std::mutex &DecodeLock() {
    static std::mutex lock;
    return lock;
}

void RunDecode(SoundDecode *d) {
    std::lock_guard<std::mutex> guard(DecodeLock());
    FinishWholeSound(&d->converter, &d->pcm, d->capacity, &d->delivered);
}

// Waits for the record's decode and makes its buffers.
void EndDecode(SoundRecord *record) {
    SoundDecode *d = record->decode;
    record->decode = nullptr;
    d->worker.join();
    const SoundFormat format = d->converter.outputFormat;
    EndSoundConverter(&d->converter);
    GetMemoryStreamOps()->Close(d->stream);
    TrackedFree(d->image);
    MakeSoundBuffers(record, format, d->pcm, d->delivered - d->delivered % format.blockAlign, d->bufferCount);
    if (d->volumeSet) {
        for (int i = 0; i < record->bufferCount; ++i) ActiveHost().SetSoundBufferVolume(record->buffers[i].buffer, d->attenuation);
    }
    d->~SoundDecode();
    TrackedFree(d);
}

// The record without waiting for its decode.
SoundRecord *RecordAsIs(int handle) {
    if (!State().open) return nullptr;
    SoundRecord *record = static_cast<SoundRecord *>(ValidateHandle(handle, HandleKind::Sound));
    return record != nullptr && !IsStreamDeletePending(record) ? record : nullptr;
}

}  // namespace

SoundRecord *SoundRecordOf(int handle) {
    if (!State().open) return nullptr;
    auto *record = static_cast<SoundRecord *>(ValidateHandle(handle, HandleKind::Sound));
    if (record != nullptr && record->decode != nullptr) EndDecode(record);
    return record;
}

int CreateSoundFromImage(const void *image, int size, int bufferCount, void *ownedImage) {
    if (bufferCount < 1) bufferCount = 1;
    const int handle = AddSoundData(-1);
    if (handle == -1) {
        TrackedFree(ownedImage);
        return -1;
    }
    SoundRecord *record = Record(handle);
    MemoryStream *stream = CreateMemoryStream(image, size);
    SoundConverter converter;
    if (stream == nullptr || SetupSoundConverter(MemorySource(stream), &converter) != 0) {
        LogLine("音声ファイルのＰＣＭへの変換に失敗しました");
        if (stream != nullptr) GetMemoryStreamOps()->Close(stream);
        DeleteSoundHandle(handle);
        TrackedFree(ownedImage);
        return -1;
    }
    // A compressed sound of the program's own file goes on decoding on a thread of its own once
    // its first frame is known to decode; anything else is decoded whole here.
    const SoundFormat format = converter.outputFormat;
    const bool inBackground = ownedImage != nullptr && converter.kind != kConverterPcm && Playable(format);
    void *pcm = nullptr;
    int capacity = 0, pcmSize = 0;
    if (StartWholeSound(&converter, inBackground ? format.blockAlign : INT_MAX, &pcm, &capacity, &pcmSize) != 0) {
        EndSoundConverter(&converter);
        GetMemoryStreamOps()->Close(stream);
        TrackedFree(ownedImage);
        LogLine("音声ファイルを格納するメモリ領域の確保に失敗しました");
        DeleteSoundHandle(handle);
        return -1;
    }
    if (inBackground && pcmSize >= format.blockAlign) {
        auto *d = static_cast<SoundDecode *>(TrackedAlloc(static_cast<int>(sizeof(SoundDecode)), "", 0));
        if (d != nullptr) {
            new (d) SoundDecode{converter, stream, ownedImage, pcm, capacity, pcmSize, bufferCount, false, 0, {}};
            d->worker = std::thread(RunDecode, d);
            record->decode = d;
            // What is known already; the buffers come at the end (they may then be fewer).
            record->format = format;
            record->bufferCount = bufferCount;
            return handle;
        }
    }
    FinishWholeSound(&converter, &pcm, capacity, &pcmSize);
    EndSoundConverter(&converter);
    GetMemoryStreamOps()->Close(stream);
    TrackedFree(ownedImage);
    if (!Playable(format) || pcmSize < format.blockAlign) {
        LogLine("音声ファイルのＰＣＭへの変換に失敗しました");
        TrackedFree(pcm);
        DeleteSoundHandle(handle);
        return -1;
    }
    MakeSoundBuffers(record, format, pcm, pcmSize - pcmSize % format.blockAlign, bufferCount);
    return handle;
}

[[noreturn]] void SoundErrorExit(const char *utf8) {
    char message[256];
    Utf8ToShiftJis(utf8, message, sizeof message);
    ErrorExit(message);
}

int VolumeToAttenuation(int volume) {
    if (volume > kMaxVolume) volume = kMaxVolume;
    if (volume <= 0) return kSilentVolume;
    const int attenuation = static_cast<int>(std::trunc(std::log10(volume / 255.0) * 10.0 * 100.0));
    return attenuation < kSilentVolume ? kSilentVolume : attenuation;
}

bool IsSoundOpen() { return State().open; }
int SoundDataType() { return State().dataType; }

int InitSound() {
    SoundState &s = State();
    if (s.open) return -1;
    LogText("DirectSound の初期化を行います\n");
    LogText("DirectSound インターフェースの取得を行います....  ");
    if (!ActiveHost().OpenAudioDevice()) {
        LogText("DirectSoundインターフェースの作成に失敗しました\n");
        return -1;
    }
    LogText("成功\n");
    LogText("引き続きインターフェースの初期化処理...  ");
    LogText("成功\n");
    s.open = true;
    CreateSilentBuffer();
    s.dataType = 0;
    s.streamSampleSize = 2;
    InitStreams();
    LogDevicesAndCapabilities();
    LogText("DirectSound の初期化は正常に終了しました\n");
    for (int slot = 0; slot < kSoundTableSize; ++slot) {
        if (auto *record = static_cast<SoundRecord *>(HandleRecordAt(HandleKind::Sound, slot))) {
            DeleteSoundHandle(MakeHandle(HandleKind::Sound, slot, record->check));
        }
    }
    return 0;
}

int EndSound() {
    SoundState &s = State();
    if (!s.open) return -1;
    DeleteAllSounds();
    Host &host = ActiveHost();
    if (s.silentBuffer != 0) {
        host.StopSoundBuffer(s.silentBuffer);
        host.ReleaseSoundBuffer(s.silentBuffer);
        s.silentBuffer = 0;
    }
    host.CloseAudioDevice();
    s.open = false;
    LogText("DirectSound の終了処理は正常に終了しました\n");
    return 0;
}

void StepSoundStreams() { RefillAllStreams(); }

int AddSoundData(int handle) { return AllocateSoundHandle(static_cast<int>(sizeof(SoundRecord)), handle); }

}  // namespace zq

using namespace zq;

extern "C" int SetSoundDataType(int type) {
    if (type < 0 || type > 3) return -1;
    State().dataType = type;
    return 0;
}

extern "C" int LoadSoundFile(const char *path, int bufferCount, int streamArgument) {
    if (!State().open || path == nullptr) return -1;
    if (bufferCount > kMaxBuffersPerSound) bufferCount = kMaxBuffersPerSound;
    if (State().dataType != 0) return LoadStreamSoundFile(path, State().dataType, streamArgument);
    const uint32_t file = FileOpen(path, 0, 0, 0);
    if (file == 0) {
        LogLine("右記のファイルのオープンに失敗しました：%s", PathText(path).text);
        LogLine("右記の音声ファイルのロードに失敗しました_1：%s", PathText(path).text);
        return -1;
    }
    FileSeek(file, 0, 2);
    const int32_t size = FileTell(file);
    FileSeek(file, 0, 0);
    void *image = size > 0 ? TrackedAlloc(size, "", 0) : nullptr;
    if (image == nullptr) {
        FileClose(file);
        LogLine("右記のファイルのロードに必要なメモリの確保に失敗しました：%s", PathText(path).text);
        LogLine("右記の音声ファイルのロードに失敗しました_1：%s", PathText(path).text);
        return -1;
    }
    const int32_t got = static_cast<int32_t>(FileRead(image, 1, static_cast<size_t>(size), file));
    FileClose(file);
    // The image goes with the load: a compressed sound is decoded on the decode thread from it.
    const int handle = got > 0 ? CreateSoundFromImage(image, got, bufferCount, image) : -1;
    if (got <= 0) TrackedFree(image);
    if (handle == -1) LogLine("右記の音声ファイルのロードに失敗しました_2：%s", PathText(path).text);
    return handle;
}

extern "C" int CreateSoundFromMemory(const void *image, int size, int bufferCount, int streamArgument) {
    if (!State().open || bufferCount > kMaxBuffersPerSound || image == nullptr || size <= 0) return -1;
    if (State().dataType != 0) return CreateStreamSoundFromMemory(image, size, State().dataType, streamArgument);
    return CreateSoundFromImage(image, size, bufferCount, nullptr);
}

extern "C" int StartSound(int handle, int playType, int top) {
    SoundRecord *record = Record(handle);
    if (record == nullptr) return -1;
    if (record->kind == kSoundStreamed) return StartStreamSound(handle, playType, top);
    Host &host = ActiveHost();
    int position = 0;
    host.GetSoundBufferPosition(record->buffers[record->currentIndex].buffer, &position);
    record->currentIndex = (record->currentIndex + 1) % record->bufferCount;
    const int buffer = record->buffers[record->currentIndex].buffer;
    const int status = host.SoundBufferStatus(buffer);
    if (status < 0) return -1;
    if (status & kBufferPlaying) {
        if (top == 0) return 0;
        host.StopSoundBuffer(buffer);
    }
    host.SetSoundBufferPosition(buffer, top == 1 ? 0 : position);
    if (!host.PlaySoundBuffer(buffer, playType == PLAY_LOOP)) return -1;
    record->startTime = GetMillisecondCount();
    if (playType == PLAY_WAIT) {
        while (ProcessMessagesBody() == 0 && IsSoundPlaying(handle) == 1) host.Sleep(1);
    }
    return 0;
}

extern "C" int IsSoundPlaying(int handle) {
    SoundRecord *record = Record(handle);
    if (record == nullptr) return -1;
    if (record->kind == kSoundStreamed) return IsStreamSoundPlaying(handle);
    for (int i = 0; i < record->bufferCount; ++i) {
        const int status = ActiveHost().SoundBufferStatus(record->buffers[i].buffer);
        if (status > 0 && (status & kBufferPlaying)) return 1;
    }
    return 0;
}

extern "C" int StopSound(int handle) {
    SoundRecord *record = Record(handle);
    if (record == nullptr) return -1;
    if (record->kind == kSoundStreamed) return StopStreamSound(handle);
    Host &host = ActiveHost();
    for (int i = 0; i < record->bufferCount; ++i) {
        const int status = host.SoundBufferStatus(record->buffers[i].buffer);
        if (status < 0) return -1;
        if (status & kBufferPlaying) host.StopSoundBuffer(record->buffers[i].buffer);
    }
    return 0;
}

extern "C" int SetSoundVolume(int volume, int handle) {
    SoundRecord *record = RecordAsIs(handle);
    if (record == nullptr) return -1;
    const int attenuation = VolumeToAttenuation(volume);
    if (SoundDecode *d = record->decode) {
        // Still decoding: the buffers get the volume when they are made.
        d->volumeSet = true;
        d->attenuation = attenuation;
        return 0;
    }
    if (record->kind == kSoundStreamed) return SetStreamSoundVolume(handle, attenuation);
    for (int i = 0; i < record->bufferCount; ++i) ActiveHost().SetSoundBufferVolume(record->buffers[i].buffer, attenuation);
    return 0;
}

extern "C" int DeleteSoundHandle(int handle) {
    SoundRecord *record = Record(handle);
    if (record == nullptr) return -1;
    if (record->kind == kSoundStreamed) return DeleteStreamSound(handle);
    for (int i = 0; i < kMaxBuffersPerSound; ++i) {
        if (record->buffers[i].inUse) ActiveHost().ReleaseSoundBuffer(record->buffers[i].buffer);
    }
    // The PCM block went with the last buffer, which held it.
    ReleaseHandle(handle, HandleKind::Sound);
    return 0;
}

extern "C" int DeleteAllSounds(void) {
    if (!State().open) return -1;
    for (int slot = 0; slot < kSoundTableSize; ++slot) {
        if (auto *record = static_cast<SoundRecord *>(HandleRecordAt(HandleKind::Sound, slot))) {
            DeleteSoundHandle(MakeHandle(HandleKind::Sound, slot, record->check));
        }
    }
    return 0;
}
