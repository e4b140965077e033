// Streamed sounds: a sound decoded while it plays. Its handle owns one sound buffer of six seconds
// played as a looping ring; every message pass refills the ring from a play list of up to three
// sources (each a converter over a file image in memory, or over a file read while playing), keeping
// about three seconds ahead of the play cursor. Several handles of one format may share one ring;
// the handle that starts last plays on it. A deleted ring owner stays behind, delete-pending, until
// its last sharer is gone.
//
// Relies on the converter, the file layer, the handle list and the host's sound buffers. Refills
// run on the caller's thread inside message passes; the mixer reads the ring on its own thread, so
// the refill only writes the part of the ring the cursor has already played.
#include "sound/stream.h"

#include "zqlib.h"
#include "core/file_stream.h"
#include "core/handles.h"
#include "core/log.h"
#include "core/window.h"
#include "platform/host.h"
#include "platform/sjis.h"
#include "sound/converter.h"

#include <algorithm>
#include <cstring>

namespace zq {

struct StreamRecord;

namespace {

constexpr int kMaxStreamSources = 3;
constexpr int kRingSeconds = 6;
constexpr int kFirstFillSeconds = 4;
constexpr int kGuardSeconds = 2;
constexpr int kUnwritten = -800;      // write position before the first fill
constexpr int kTargetAhead = 384;     // 128ths of a second kept ahead of the cursor (3 s)
constexpr int kTopUpDivisor = 8;      // once that far ahead, refills add 1/8 second
constexpr int kSourceInMemory = 2;
constexpr int kSourceFromFile = 3;
constexpr int kLoopBit = 2;
// Loop restarts written ahead of the cursor and not yet played; a play list shorter than the ring
// holds several. Beyond this many, the oldest is forgotten.
constexpr int kPendingRestarts = 16;

struct PlaySource {
    int8_t repeatCount;  // extra plays, -1 endless
    int type;
    void *image;  // type 2: the whole file
    int imageSize;
    MemoryStream *memory;  // type 2: the stream over the image
    StreamSource source;   // type 3: the source read while playing
    SoundConverter converter;
    int ownsStream;
};

// Where a start of the play list stands: restored when another handle takes the ring over.
struct PlayPoint {
    int source;
    int repeatsDone;
    int position;
};

}  // namespace

struct StreamRecord {
    int playType;
    int bufferOwner;  // -1: its own ring
    int sharerCount;
    int currentUser;
    int filledBy;  // the handle whose data the ring holds
    int deletePending;
    int ring;  // the host's buffer id of its own ring, 0 when shared
    int ringSize;
    int bytesPerSecond;
    int writePosition;
    int writeLimit;
    int attenuation;
    PlaySource sources[kMaxStreamSources];
    int sourceCount;
    int totalSamples;
    // Play state.
    PlayPoint at;
    PlayPoint preparedFrom;
    int prepared;
    int listEnded;  // the writes have passed the end of the play list
    int ending;
    int endOffset;
    int endCursor;
    int loopRestartCount;
    int loopRestartOffsets[kPendingRestarts];
    int64_t playedBytes;
    int lastCursor;
    int hasPlayed;
    HandleListNode node;
};

namespace {

struct StreamState {
    HandleListNode head, tail;
};

StreamState &State() {
    static StreamState state;
    return state;
}

enum class Bind { Look, Start };

// The ring a handle plays on, with the record that holds its current user.
struct Ring {
    StreamRecord *holder;
    int id;
};

StreamRecord *StreamOf(int handle) {
    SoundRecord *record = SoundRecordOf(handle);
    return record != nullptr && record->kind == kSoundStreamed ? record->stream : nullptr;
}

int FrameBytes(const SoundRecord *record) { return record->format.blockAlign; }

// Formats the ring can play: what the mixer takes, with whole frames.
bool IsStreamableFormat(const SoundFormat &f) {
    return f.channels >= 1 && f.channels <= 2 && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
           f.blockAlign == f.channels * f.bitsPerSample / 8 && f.sampleRate >= static_cast<uint32_t>(kMinBufferFrequency) &&
           f.sampleRate <= static_cast<uint32_t>(kMaxBufferFrequency);
}

bool SameFormat(const SoundFormat &a, const SoundFormat &b) {
    return a.formatTag == b.formatTag && a.channels == b.channels && a.sampleRate == b.sampleRate &&
           a.averageBytesPerSecond == b.averageBytesPerSecond && a.blockAlign == b.blockAlign &&
           a.bitsPerSample == b.bitsPerSample && a.extraSize == b.extraSize;
}

int Wrap(int64_t value, int size) { return static_cast<int>(((value % size) + size) % size); }

int SilenceByte(const SoundRecord *record) { return record->format.bitsPerSample == 8 ? 128 : 0; }

// The ring of a handle: its own, or its owner's when shared. False when the owner is gone.
bool FindRing(StreamRecord *s, Ring *ring) {
    if (s->bufferOwner == -1) {
        *ring = Ring{s, s->ring};
        return true;
    }
    StreamRecord *owner = StreamOf(s->bufferOwner);
    if (owner == nullptr || owner->bufferOwner != -1) return false;
    *ring = Ring{owner, owner->ring};
    return true;
}

bool RingPlaying(const Ring &ring) {
    const int status = ActiveHost().SoundBufferStatus(ring.id);
    return status > 0 && (status & kBufferPlaying);
}

int RingCursor(const Ring &ring) {
    int cursor = 0;
    ActiveHost().GetSoundBufferPosition(ring.id, &cursor);
    return cursor;
}

// A handle that loses the ring to another: the ring's data is no longer its own, so its next start
// fills it again from where its last fill began.
void Displace(StreamRecord *s) {
    s->at = s->preparedFrom;
    s->prepared = 0;
    s->ending = 0;
    s->loopRestartCount = 0;
}

// Binds the handle to its ring. Looking gives up (*other set) while another handle plays on it;
// starting stops that handle and takes the ring over. False when the ring's owner is gone.
bool BindRing(int handle, StreamRecord *s, Bind mode, Ring *ring, bool *other) {
    *other = false;
    if (!FindRing(s, ring)) return false;
    const int user = ring->holder->currentUser;
    if (user != -1 && user != handle) {
        if (mode == Bind::Look) {
            *other = true;
            return true;
        }
        ActiveHost().StopSoundBuffer(ring->id);
        if (StreamRecord *previous = StreamOf(user)) Displace(previous);
    }
    if (mode == Bind::Start) ring->holder->currentUser = handle;
    // A sharer that stopped left the ring free, and another may have filled it since.
    if (ring->holder->filledBy != handle && s->prepared) Displace(s);
    return true;
}

void ResetPlayState(StreamRecord *s) {
    s->playedBytes = 0;
    s->at = PlayPoint{0, 0, 0};
    s->prepared = 0;
    s->listEnded = 0;
    s->ending = 0;
    s->loopRestartCount = 0;
    s->hasPlayed = 0;
}

// Adds the distance the cursor moved since the last look to the played bytes; past a loop restart
// the count starts again from there.
void UpdatePlayed(StreamRecord *s, const Ring &ring) {
    if (!s->prepared) return;
    const int cursor = RingCursor(ring);
    const int moved = Wrap(cursor - s->lastCursor, s->ringSize);
    if (moved == 0) return;
    s->hasPlayed = 1;
    int passed = 0, sinceRestart = -1;
    while (passed < s->loopRestartCount) {
        const int distance = Wrap(s->loopRestartOffsets[passed] - s->lastCursor, s->ringSize);
        if (distance > moved) break;
        sinceRestart = moved - distance;
        ++passed;
    }
    std::copy(s->loopRestartOffsets + passed, s->loopRestartOffsets + s->loopRestartCount, s->loopRestartOffsets);
    s->loopRestartCount -= passed;
    s->playedBytes = sinceRestart >= 0 ? sinceRestart : s->playedBytes + moved;
    s->lastCursor = cursor;
}

void NoteLoopRestart(StreamRecord *s, int ringOffset) {
    if (s->loopRestartCount == kPendingRestarts) {
        std::copy(s->loopRestartOffsets + 1, s->loopRestartOffsets + kPendingRestarts, s->loopRestartOffsets);
        --s->loopRestartCount;
    }
    s->loopRestartOffsets[s->loopRestartCount++] = ringOffset;
}

void SeekSource(StreamRecord *s, int frameBytes) {
    SeekSoundConverter(&s->sources[s->at.source].converter, s->at.position / frameBytes);
}

// Moves the play list on after the current source ran out. False at the end of a list that does
// not loop. An empty source is passed over with its repeats, and a list that gives nothing at all
// ends, so that a broken source can never keep the refill turning.
bool NextSource(StreamRecord *s, int frameBytes, int ringOffset, int *emptySources) {
    PlaySource &source = s->sources[s->at.source];
    const bool empty = s->at.position == 0;
    *emptySources = empty ? *emptySources + 1 : 0;
    if (*emptySources > s->sourceCount) return false;
    if (!empty && (source.repeatCount == -1 || s->at.repeatsDone < source.repeatCount)) {
        if (source.repeatCount != -1) ++s->at.repeatsDone;
        s->at.position = 0;
        SeekSource(s, frameBytes);
        return true;
    }
    s->at.repeatsDone = 0;
    s->at.position = 0;
    if (++s->at.source < s->sourceCount) {
        SeekSource(s, frameBytes);
        return true;
    }
    s->listEnded = 1;
    if (s->playType != PLAY_LOOP) {
        s->at.source = s->sourceCount - 1;  // stays at the end of the last source
        return false;
    }
    s->at.source = 0;
    NoteLoopRestart(s, ringOffset);
    SeekSource(s, frameBytes);
    return true;
}

// Fills one locked part of the ring, at ring offset `ringOffset`, from the play list; after the end
// of the data, with silence.
void FillPart(SoundRecord *record, StreamRecord *s, const Ring &ring, uint8_t *part, int size, int ringOffset) {
    const int frameBytes = FrameBytes(record);
    int filled = 0;
    int emptySources = 0;
    while (!s->ending && filled < size) {
        const int want = size - filled;
        const int got = std::max(ReadConvertedSound(&s->sources[s->at.source].converter, part + filled, want), 0);
        s->at.position += got;
        filled += got;
        if (got == want) break;
        // The source has run out. A last partial frame is dropped, so that what follows stays
        // aligned to frames.
        const int partial = s->at.position % frameBytes;
        filled -= partial;
        s->at.position -= partial;
        if (!NextSource(s, frameBytes, Wrap(ringOffset + filled, s->ringSize), &emptySources)) {
            s->ending = 1;
            s->endOffset = Wrap(ringOffset + filled, s->ringSize);
            s->endCursor = RingCursor(ring);
        }
    }
    if (filled < size) std::memset(part + filled, SilenceByte(record), static_cast<size_t>(size - filled));
}

// Writes `amount` bytes at the write position: play-list data, or silence once ending.
void WriteRing(SoundRecord *record, StreamRecord *s, const Ring &ring, int amount) {
    Host &host = ActiveHost();
    const int at = std::max(s->writePosition, 0);
    void *part1 = nullptr, *part2 = nullptr;
    int size1 = 0, size2 = 0;
    if (!host.LockSoundBuffer(ring.id, at, amount, &part1, &size1, &part2, &size2)) return;
    FillPart(record, s, ring, static_cast<uint8_t *>(part1), size1, at);
    if (part2 != nullptr && size2 > 0) FillPart(record, s, ring, static_cast<uint8_t *>(part2), size2, 0);
    host.UnlockSoundBuffer(ring.id);
    s->writePosition = Wrap(at + amount, s->ringSize);
    const int fourSeconds = kFirstFillSeconds * s->bytesPerSecond;
    s->writeLimit = s->writePosition - fourSeconds >= 0 ? s->writePosition - fourSeconds
                                                        : s->writePosition + kGuardSeconds * s->bytesPerSecond;
}

bool InGuardZone(const StreamRecord *s, int cursor) {
    const int from = s->writePosition, to = s->writeLimit;
    return from <= to ? cursor >= from && cursor < to : cursor >= from || cursor < to;
}

// How much to write so that about three seconds lie ahead of the cursor, in whole frames.
int RefillAmount(const StreamRecord *s, int cursor, int frameBytes) {
    const int64_t ahead = Wrap(s->writePosition - cursor, s->ringSize);
    const int64_t units = ahead * 128 / s->bytesPerSecond;
    const int64_t amount = units >= kTargetAhead ? s->bytesPerSecond / kTopUpDivisor
                                                 : (kTargetAhead - units) * s->bytesPerSecond / 128;
    return static_cast<int>(amount - amount % frameBytes);
}

// The cursor has passed the end of the data (everything after it is silence).
bool PassedEnd(const StreamRecord *s, int cursor) {
    const int end = s->endOffset, noted = s->endCursor;
    if (end == noted) return cursor != end;
    return end < cursor && (noted < end || cursor < noted);
}

void LogPath(const char *format, const char *sjisPath) {
    char path[kFilePathSize * 3];
    SjisToUtf8(sjisPath, path, sizeof path);
    LogLine(format, path);
}

void EndSources(StreamRecord *s) {
    for (int i = 0; i < s->sourceCount; ++i) {
        PlaySource &source = s->sources[i];
        EndSoundConverter(&source.converter);
        if (source.memory != nullptr) GetMemoryStreamOps()->Close(source.memory);
        TrackedFree(source.image);
        if (source.ownsStream) source.source.ops.Close(source.source.data);
    }
    s->sourceCount = 0;
}

// Sets up a play source over `given`: type 2 reads it whole and converts from the copy, type 3
// converts from it directly. False with the log line.
bool OpenPlaySource(StreamSource *given, int type, PlaySource *out) {
    *out = PlaySource{};
    out->type = type;
    given->ops.Seek(given->data, 0, 0);
    if (type == kSourceFromFile) {
        out->source = *given;
        if (SetupSoundConverter(out->source, &out->converter) != 0) {
            LogLine("音声データのオープンに失敗しました");
            return false;
        }
        out->ownsStream = 1;
        return true;
    }
    given->ops.Seek(given->data, 0, 2);
    const int32_t size = given->ops.Tell(given->data);
    given->ops.Seek(given->data, 0, 0);
    out->image = size > 0 ? TrackedAlloc(size, "", 0) : nullptr;
    if (out->image == nullptr ||
        given->ops.Read(out->image, 1, static_cast<size_t>(size), given->data) != static_cast<size_t>(size)) {
        TrackedFree(out->image);
        LogLine("音声データの読み込みに失敗しました");
        return false;
    }
    out->imageSize = size;
    out->memory = CreateMemoryStream(out->image, size);
    if (out->memory == nullptr || SetupSoundConverter(MemorySource(out->memory), &out->converter) != 0) {
        if (out->memory != nullptr) GetMemoryStreamOps()->Close(out->memory);
        TrackedFree(out->image);
        LogLine("音声データのオープンに失敗しました");
        return false;
    }
    return true;
}

void ClosePlaySource(PlaySource *source) {
    EndSoundConverter(&source->converter);
    if (source->memory != nullptr) GetMemoryStreamOps()->Close(source->memory);
    TrackedFree(source->image);
}

// The first source makes the handle a streamed sound: on the owner's ring when one of the same
// format is given, else on a new ring of its own.
void BecomeStream(int handle, SoundRecord *record, StreamRecord *s, const SoundFormat &format, int bufferOwner) {
    s->bytesPerSecond = static_cast<int>(format.averageBytesPerSecond);
    s->ringSize = kRingSeconds * s->bytesPerSecond;
    s->bufferOwner = -1;
    StreamRecord *owner = handle != bufferOwner ? StreamOf(bufferOwner) : nullptr;
    SoundRecord *ownerRecord = owner != nullptr ? SoundRecordOf(bufferOwner) : nullptr;
    if (owner != nullptr && owner->bufferOwner == -1 && !owner->deletePending && SameFormat(ownerRecord->format, format)) {
        s->bufferOwner = bufferOwner;
        owner->sharerCount += 1;
    } else {
        const SoundBufferFormat ringFormat = {format.channels, static_cast<int>(format.sampleRate), format.bitsPerSample};
        s->ring = ActiveHost().CreateSoundBuffer(ringFormat, s->ringSize);
        if (s->ring == 0) SoundErrorExit("ストリーム風サウンドバッファの作成に失敗しました");
        record->buffers[0] = SoundBufferEntry{1, s->ring};
    }
    record->format = format;
    record->kind = kSoundStreamed;
    record->bufferCount = 1;
    record->stream = s;
    s->sharerCount = 0;
    s->currentUser = s->filledBy = -1;
    s->deletePending = 0;
    s->writePosition = kUnwritten;
    s->writeLimit = -1;
    HandleListAdd(&State().head, &s->node, handle, record);
}

// Releases what a streamed handle holds and the handle itself.
void ReleaseStream(int handle, SoundRecord *record) {
    StreamRecord *s = record->stream;
    HandleListRemove(&s->node);
    EndSources(s);
    if (s->ring != 0) ActiveHost().ReleaseSoundBuffer(s->ring);
    TrackedFree(s);
    record->stream = nullptr;
    record->buffers[0] = SoundBufferEntry{};
    ReleaseHandle(handle, HandleKind::Sound);
}

int PrepareStream(int handle, StreamRecord *s, const Ring &ring);

}  // namespace

void InitStreams() { HandleListInit(&State().head, &State().tail); }

bool IsStreamDeletePending(const SoundRecord *record) {
    return record->kind == kSoundStreamed && record->stream != nullptr && record->stream->deletePending;
}

namespace {

// A new handle with the source that `addSource` adds to it, prepared to play; -1 when adding fails.
template <typename AddSource>
int NewStreamSound(AddSource addSource) {
    const int handle = AddSoundData(-1);
    if (handle == -1) return -1;
    if (addSource(handle) != 0) {
        DeleteSoundHandle(handle);
        return -1;
    }
    PrepareStreamSound(handle);
    return handle;
}

}  // namespace

int LoadStreamSoundFile(const char *path, int dataType, int bufferOwner) {
    return NewStreamSound([&](int handle) { return AddStreamSoundFile(path, 0, handle, dataType, bufferOwner); });
}

int CreateStreamSoundFromMemory(const void *image, int size, int dataType, int bufferOwner) {
    return NewStreamSound([&](int handle) { return AddStreamSoundMemory(image, size, 0, handle, dataType, bufferOwner); });
}

namespace {

int PrepareStream(int handle, StreamRecord *s, const Ring &ring) {
    if (s->prepared || RingPlaying(ring)) return 0;
    SoundRecord *record = SoundRecordOf(handle);
    ActiveHost().SetSoundBufferPosition(ring.id, 0);
    ActiveHost().SetSoundBufferVolume(ring.id, s->attenuation);
    s->writePosition = kUnwritten;
    s->writeLimit = -1;
    s->ending = 0;
    s->lastCursor = 0;
    s->loopRestartCount = 0;
    s->preparedFrom = s->at;
    ring.holder->filledBy = handle;
    SeekSource(s, FrameBytes(record));
    s->prepared = 1;
    WriteRing(record, s, ring, kFirstFillSeconds * s->bytesPerSecond);
    return 0;
}

// Binds a looking or stopping call; false when the call is to give up (with *result set).
bool BindForLook(int handle, StreamRecord *s, Ring *ring, int *result, int giveUp) {
    bool other = false;
    if (!BindRing(handle, s, Bind::Look, ring, &other)) {
        *result = -1;
        return false;
    }
    if (other) {
        *result = giveUp;
        return false;
    }
    return true;
}

}  // namespace

int StartStreamSound(int handle, int playType, int top) {
    StreamRecord *s = StreamOf(handle);
    Ring ring;
    bool other = false;
    if (s == nullptr || !BindRing(handle, s, Bind::Start, &ring, &other)) return -1;
    Host &host = ActiveHost();
    if (top == 0 && RingPlaying(ring)) return 0;
    UpdatePlayed(s, ring);
    host.StopSoundBuffer(ring.id);
    if (((playType ^ s->playType) & kLoopBit) && s->listEnded) ResetPlayState(s);
    if (top == 1 && s->hasPlayed) ResetPlayState(s);
    s->playType = playType;
    PrepareStream(handle, s, ring);
    if (!host.PlaySoundBuffer(ring.id, true)) return -1;
    SoundRecordOf(handle)->startTime = GetMillisecondCount();
    if (playType == PLAY_WAIT) {
        while (ProcessMessagesBody() == 0 && IsSoundPlaying(handle) == 1) host.Sleep(1);
    }
    return 0;
}

int StopStreamSound(int handle) {
    StreamRecord *s = StreamOf(handle);
    if (s == nullptr) return -1;
    Ring ring;
    int result = 0;
    if (!BindForLook(handle, s, &ring, &result, 0)) return result;
    UpdatePlayed(s, ring);
    if (s->bufferOwner != -1) ring.holder->currentUser = -1;
    if (RingPlaying(ring)) ActiveHost().StopSoundBuffer(ring.id);
    return 0;
}

int IsStreamSoundPlaying(int handle) {
    StreamRecord *s = StreamOf(handle);
    if (s == nullptr) return -1;
    Ring ring;
    int result = 0;
    if (!BindForLook(handle, s, &ring, &result, 0)) return result;
    return RingPlaying(ring) ? 1 : 0;
}

int SetStreamSoundVolume(int handle, int attenuation) {
    StreamRecord *s = StreamOf(handle);
    if (s == nullptr) return -1;
    s->attenuation = attenuation;
    Ring ring;
    if (FindRing(s, &ring) && (ring.holder->currentUser == handle || ring.holder->currentUser == -1)) {
        ActiveHost().SetSoundBufferVolume(ring.id, attenuation);
    }
    return 0;
}

int StreamPositionMs(int handle) {
    StreamRecord *s = StreamOf(handle);
    SoundRecord *record = SoundRecordOf(handle);
    if (s == nullptr) return -1;
    Ring ring;
    int result = 0;
    if (BindForLook(handle, s, &ring, &result, 0)) UpdatePlayed(s, ring);
    const int64_t played = s->playedBytes * 1000 / s->bytesPerSecond;
    const int64_t total = static_cast<int64_t>(s->totalSamples) * 1000 / record->format.sampleRate;
    return static_cast<int>(std::min(played, total));
}

int DeleteStreamSound(int handle) {
    SoundRecord *record = SoundRecordOf(handle);
    StreamRecord *s = record != nullptr ? record->stream : nullptr;
    if (s == nullptr) return -1;
    if (!s->deletePending) StopStreamSound(handle);
    Ring ring;
    if (FindRing(s, &ring) && ring.holder->currentUser == handle) ring.holder->currentUser = -1;
    if (s->bufferOwner != -1) {
        const int ownerHandle = s->bufferOwner;
        StreamRecord *owner = StreamOf(ownerHandle);
        s->bufferOwner = -1;
        ReleaseStream(handle, record);
        if (owner != nullptr && --owner->sharerCount <= 0 && owner->deletePending) {
            owner->sharerCount = 0;
            DeleteStreamSound(ownerHandle);
        }
        return 0;
    }
    if (s->sharerCount > 0) {
        s->deletePending = 1;
        return 0;
    }
    ReleaseStream(handle, record);
    return 0;
}

}  // namespace zq

using namespace zq;

extern "C" int AddStreamSource(StreamSource *source, int repeatCount, int handle, int sourceType, int *ownsStream,
                               int bufferOwner) {
    if (ownsStream != nullptr) *ownsStream = 0;
    SoundRecord *record = SoundRecordOf(handle);
    if (record == nullptr || source == nullptr || IsStreamDeletePending(record)) return -1;
    StreamRecord *s = record->kind == kSoundStreamed ? record->stream : nullptr;
    // A memory sound counts as a handle with data: it cannot become a stream.
    if (s != nullptr || record->bufferCount > 0) {
        if (record->kind != kSoundStreamed) {
            LogText("ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
            return -1;
        }
        Ring ring;
        if (!FindRing(s, &ring)) return -1;
        if (RingPlaying(ring) && ring.holder->currentUser == handle) {
            LogText("既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
            return -1;
        }
        if (s->sourceCount >= kMaxStreamSources) {
            LogText("ストリーム風サウンドの制御データ領域がいっぱいです\n");
            return -1;
        }
    }
    const int type = sourceType == kSourceFromFile ? kSourceFromFile : kSourceInMemory;
    // The converter is set up in its final place: its decoder keeps pointers to it.
    const bool first = s == nullptr;
    if (first) {
        s = static_cast<StreamRecord *>(TrackedAllocZero(static_cast<int>(sizeof(StreamRecord)), "", 0));
        if (s == nullptr) return -1;
    }
    PlaySource &added = s->sources[s->sourceCount];
    auto refuse = [&](const char *message) {
        if (message != nullptr) {
            LogLine("%s", message);
            ClosePlaySource(&added);
        }
        added = PlaySource{};
        if (first) TrackedFree(s);
        return -1;
    };
    if (!OpenPlaySource(source, type, &added)) return refuse(nullptr);
    SoundFormat format;
    GetConverterFormat(&added.converter, &format);
    format.averageBytesPerSecond = static_cast<uint32_t>(format.blockAlign) * format.sampleRate;
    if (!IsStreamableFormat(format)) return refuse("音声データのオープンに失敗しました");
    if (first) {
        BecomeStream(handle, record, s, format, bufferOwner);
    } else if (!SameFormat(format, record->format)) {
        return refuse("フォーマットの違う音声データは同時に使うことは出来ません");
    }
    added.repeatCount = static_cast<int8_t>(std::clamp(repeatCount, -1, 127));
    s->sourceCount += 1;
    int64_t total = 0;
    for (int i = 0; i < s->sourceCount; ++i) total += GetConvertedSize(&s->sources[i].converter) / format.blockAlign;
    s->totalSamples = static_cast<int>(std::min<int64_t>(total, INT32_MAX));
    // A ring filled before this source was added and not played yet is filled again at the start.
    if (s->prepared && !s->hasPlayed) ResetPlayState(s);
    if (ownsStream != nullptr) *ownsStream = added.ownsStream;
    return 0;
}

extern "C" int AddStreamSoundFile(const char *path, int repeatCount, int handle, int sourceType, int bufferOwner) {
    if (path == nullptr || SoundRecordOf(handle) == nullptr) return -1;
    const uint32_t file = FileOpen(path, 0, 0, 0);
    if (file == 0) {
        LogPath("右記のＷＡＶファイルのロードに失敗しました：%s ", path);
        return -1;
    }
    StreamSource source = FileSource(file);
    int owns = 0;
    if (AddStreamSource(&source, repeatCount, handle, sourceType, &owns, bufferOwner) != 0) {
        LogPath("右記のＷＡＶファイルのセットアップに失敗しました：%s ", path);
        FileClose(file);
        return -1;
    }
    if (!owns) FileClose(file);
    return 0;
}

extern "C" int AddStreamSoundMemory(const void *image, int size, int repeatCount, int handle, int sourceType,
                                    int bufferOwner) {
    (void)sourceType;  // an image is always read whole: type 3 is taken as 2
    if (image == nullptr || size <= 0 || SoundRecordOf(handle) == nullptr) return -1;
    MemoryStream *memory = CreateMemoryStream(image, size);
    if (memory == nullptr) {
        LogText("ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
        return -1;
    }
    // The caller's image may go away after the call: it is always copied.
    StreamSource source = MemorySource(memory);
    if (AddStreamSource(&source, repeatCount, handle, kSourceInMemory, nullptr, bufferOwner) != 0) {
        LogText("ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
        GetMemoryStreamOps()->Close(memory);
        return -1;
    }
    GetMemoryStreamOps()->Close(memory);
    return 0;
}

extern "C" int PrepareStreamSound(int handle) {
    SoundRecord *record = SoundRecordOf(handle);
    StreamRecord *s = StreamOf(handle);
    if (s == nullptr || IsStreamDeletePending(record)) return -1;
    Ring ring;
    bool other = false;
    if (!BindRing(handle, s, Bind::Look, &ring, &other)) return -1;
    if (other) return 0;  // another handle plays on the shared ring: prepared when started
    ring.holder->currentUser = handle;
    return PrepareStream(handle, s, ring);
}

extern "C" int RefillStreamSound(int handle) {
    SoundRecord *record = SoundRecordOf(handle);
    StreamRecord *s = StreamOf(handle);
    if (s == nullptr) return -1;
    Ring ring;
    if (!FindRing(s, &ring) || ring.holder->currentUser != handle || !s->prepared) return 0;
    UpdatePlayed(s, ring);
    const bool playing = RingPlaying(ring);
    if (!playing) {
        if (s->writePosition == kUnwritten) WriteRing(record, s, ring, kFirstFillSeconds * s->bytesPerSecond);
        return 0;
    }
    const int cursor = RingCursor(ring);
    if (s->ending && PassedEnd(s, cursor)) {
        ActiveHost().StopSoundBuffer(ring.id);
        s->ending = 0;
        return 0;
    }
    if (InGuardZone(s, cursor)) return -1;
    // Silence after the end keeps the same lead as data, so that a late pass never lets the
    // cursor reach old data.
    const int amount = RefillAmount(s, cursor, FrameBytes(record));
    if (amount > 0) WriteRing(record, s, ring, amount);
    return 0;
}

extern "C" int RefillAllStreams(void) {
    if (!IsSoundOpen()) return 0;
    StreamState &state = State();
    for (HandleListNode *node = state.head.next; node != nullptr && node != &state.tail;) {
        HandleListNode *next = node->next;
        RefillStreamSound(node->handle);
        node = next;
    }
    return 0;
}

extern "C" int GetSoundPositionMs(int handle) {
    SoundRecord *record = SoundRecordOf(handle);
    if (record == nullptr || IsStreamDeletePending(record)) return -1;
    if (record->kind == kSoundStreamed) return StreamPositionMs(handle);
    const int64_t bytesPerSecond = static_cast<int64_t>(record->format.blockAlign) * record->format.sampleRate;
    int cursor = 0;
    if (bytesPerSecond == 0 || !ActiveHost().GetSoundBufferPosition(record->buffers[record->currentIndex].buffer, &cursor)) {
        return -1;
    }
    return static_cast<int>(cursor * 1000 / bytesPerSecond);
}
