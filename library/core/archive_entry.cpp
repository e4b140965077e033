// Entry streams of archives. A stored entry is read straight from the archive file (or memory
// image) at its place; a compressed entry is decompressed whole at open into a buffer of its size.
// With no-wait reads the archive file's read is only issued, and the entry's next operation
// completes it (unscrambling, and decompressing a compressed block).
//
// An entry whose data does not lie inside the archive is refused at open, and a compressed entry
// is given a buffer larger than the archive file only once its tokens are seen to fill it, so a
// corrupt archive never makes the reader allocate what it does not hold.
#include <cstring>
#include <mutex>
#include <thread>

#include "core/archive_internal.h"
#include "core/plain_file_stream.h"
#include "zqlib.h"

namespace zq {
namespace {

int64_t DataOffsetOf(const ArchiveEntryStream *s) {
    return int64_t{s->archive->dataStart} + LoadLe32(s->entry + kEntryDataOffset);
}

bool IsCompressed(const Archive *a, const uint8_t *entry) {
    return a->version >= 2 && LoadLe32(entry + kEntryCompressedSize) != kArchiveStoredMarker;
}

// Decompresses a block into a new data buffer of the entry's size; false for a corrupt block or a
// block of another size.
bool DecodeBlock(ArchiveEntryStream *s, const uint8_t *block, uint32_t blockBytes) {
    const auto size = static_cast<uint32_t>(s->dataSize);
    if (blockBytes < static_cast<uint32_t>(kCompressedBlockHeaderSize) || LoadLe32(block) != size) return false;
    if (size > s->archive->fileSize && MeasureDecompressedSize(block, blockBytes) != int64_t{size}) return false;
    auto *data = static_cast<uint8_t *>(TrackedAlloc(size > 0 ? static_cast<int>(size) : 1, "", 0));
    if (data == nullptr) return false;
    if (ArchiveDecompress(block, blockBytes, data, size) != int64_t{size}) {
        TrackedFree(data);
        return false;
    }
    s->data = data;
    return true;
}

// Finishes a pending no-wait read once the archive file has delivered it; 1 when nothing is
// pending any more, 0 while the read runs. A compressed block that turns out corrupt leaves the
// entry empty.
int CompletePending(ArchiveEntryStream *s) {
    if (s->pending == 0) return 1;
    Archive *a = s->archive;
    if (PlainFileStreamIdleCheck(a->file) == 0) return 0;
    if (s->pending == 1) {
        const uint32_t blockBytes = LoadLe32(s->entry + kEntryCompressedSize);
        ScrambleArchiveBytes(s->transfer, blockBytes, static_cast<uint64_t>(s->pendingOffset), a->key);
        if (!DecodeBlock(s, s->transfer, blockBytes)) s->dataSize = 0;
        TrackedFree(s->transfer);
        s->transfer = nullptr;
    } else {
        ScrambleArchiveBytes(s->pendingDestination, static_cast<size_t>(s->pendingLength),
                             static_cast<uint64_t>(s->pendingOffset), a->key);
    }
    s->pending = 0;
    return 1;
}

void WaitForPending(ArchiveEntryStream *s) {
    while (CompletePending(s) == 0) std::this_thread::yield();
}

// Issues a no-wait read of the archive file; its bytes are unscrambled on completion.
bool IssueRead(ArchiveEntryStream *s, int64_t offset, uint8_t *destination, int32_t size, int pendingState) {
    PlainFileStream *file = s->archive->file;
    if (PlainFileStreamTell(file) != offset && PlainFileStreamSeek(file, static_cast<int32_t>(offset), 0) != 0) return false;
    if (PlainFileStreamRead(destination, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size)) return false;
    s->pending = pendingState;
    s->pendingOffset = offset;
    s->pendingDestination = destination;
    s->pendingLength = size;
    return true;
}

// Opens a compressed entry: its block read and decoded now, or its read issued (no-wait).
bool OpenCompressed(ArchiveEntryStream *s) {
    Archive *a = s->archive;
    const uint32_t blockBytes = LoadLe32(s->entry + kEntryCompressedSize);
    const int64_t offset = DataOffsetOf(s);
    if (offset + blockBytes > a->fileSize) return false;
    if (a->memoryMode) return DecodeBlock(s, a->image + offset, blockBytes);
    s->transfer = static_cast<uint8_t *>(TrackedAlloc(blockBytes > 0 ? static_cast<int>(blockBytes) : 1, "", 0));
    if (s->transfer == nullptr) return false;
    if (s->noWait && IssueRead(s, offset, s->transfer, static_cast<int32_t>(blockBytes), 1)) return true;
    const bool decoded = ReadArchiveBytes(a, offset, s->transfer, static_cast<int32_t>(blockBytes)) &&
                         DecodeBlock(s, s->transfer, blockBytes);
    TrackedFree(s->transfer);
    s->transfer = nullptr;
    return decoded;
}

}  // namespace

int OpenArchiveEntry(ArchiveEntryStream *stream, int archiveSlot, const char *pathInArchive, int noWait) {
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    Archive *a = ArchiveInSlot(archiveSlot);
    if (a == nullptr || pathInArchive == nullptr) return -1;
    const uint8_t *entry = LookUpArchiveEntry(a, pathInArchive);
    if (entry == nullptr) return -1;
    std::memset(stream, 0, sizeof *stream);
    stream->archive = a;
    stream->entry = entry;
    stream->noWait = noWait != 0;
    const uint32_t size = LoadLe32(entry + kEntryDataSize);
    if (size > INT32_MAX) return -1;
    stream->dataSize = static_cast<int32_t>(size);
    if (!IsCompressed(a, entry)) return DataOffsetOf(stream) + size <= a->fileSize ? 0 : -1;
    if (OpenCompressed(stream)) return 0;
    std::memset(stream, 0, sizeof *stream);
    return -1;
}

size_t ArchiveEntryRead(ArchiveEntryStream *s, void *buffer, size_t elementSize, size_t count) {
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    WaitForPending(s);
    if (elementSize == 0) return 0;
    const auto remaining = static_cast<size_t>(s->dataSize - s->position);
    if (count > remaining / elementSize) count = remaining / elementSize;
    if (count == 0) {
        s->endFlag = 1;
        return 0;
    }
    const size_t bytes = count * elementSize;
    const int64_t offset = DataOffsetOf(s) + s->position;
    auto *destination = static_cast<uint8_t *>(buffer);
    if (s->data != nullptr) {
        std::memcpy(destination, s->data + s->position, bytes);
    } else if (s->archive->memoryMode) {
        std::memcpy(destination, s->archive->image + offset, bytes);
    } else if (!(s->noWait && IssueRead(s, offset, destination, static_cast<int32_t>(bytes), 2)) &&
               !ReadArchiveBytes(s->archive, offset, destination, static_cast<int32_t>(bytes))) {
        return 0;
    }
    s->position += static_cast<int32_t>(bytes);
    s->endFlag = 0;
    return count;
}

int ArchiveEntrySeek(ArchiveEntryStream *s, int32_t offset, int origin) {
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    WaitForPending(s);
    int64_t target;
    if (!SeekTarget(s->position, s->dataSize, offset, origin, &target)) return -1;
    s->position = static_cast<int32_t>(target < 0 ? 0 : target > s->dataSize ? s->dataSize : target);
    s->endFlag = 0;
    return 0;
}

int32_t ArchiveEntryTell(ArchiveEntryStream *s) {
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    WaitForPending(s);
    return s->position;
}

int ArchiveEntryEof(ArchiveEntryStream *s) {
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    WaitForPending(s);
    return s->endFlag ? -1 : 0;
}

int ArchiveEntryIdleCheck(ArchiveEntryStream *s) {
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    return CompletePending(s);
}

int ArchiveEntryClose(ArchiveEntryStream *s) {
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    WaitForPending(s);
    TrackedFree(s->data);
    TrackedFree(s->transfer);
    std::memset(s, 0, sizeof *s);
    return 0;
}

}  // namespace zq
