// The file access layer's shared records: the twelve file operations every loader reaches files
// through (replaceable as a whole), and the six-operation source decoders read from, which works
// on a file (FileStreamOps) or on a block of memory (MemoryStreamOps) alike.
//
// Paths are Shift-JIS; '\' and '/' both separate components, and a name that does not exist
// exactly is matched case-insensitively within its directory. Positions and sizes are 32-bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zqlib.h"

// A block of memory read as a stream; the data is not owned. Programs see it only by pointer.
struct MemoryStream {
    const uint8_t *data;
    int32_t size;
    int32_t position;
    int32_t endFlag;
};

namespace zq {

constexpr int kFilePathSize = 260;
constexpr int kOpenFileSlots = 512;
constexpr uint32_t kStreamHandleTag = 0xF0000000u;
constexpr int kReadCacheSize = 0x20000;

// The records are the public header's: what a find reports about a file, the twelve file
// operations in slot order, and the six operations (with their data) a decoder reads through.
using ::FileInfo;
using ::FileStreamTable;
using ::StreamOps;
using ::StreamSource;
using ::MemoryStream;
static_assert(kFilePathSize == FILE_PATH_SIZE);

// The position a seek asks for: offset from the start (origin 0), from the position (1) or from the
// size (2); false for any other origin.
inline bool SeekTarget(int32_t position, int32_t size, int32_t offset, int origin, int64_t *target) {
    switch (origin) {
    case 0: *target = offset; return true;
    case 1: *target = int64_t(position) + offset; return true;
    case 2: *target = int64_t(size) + offset; return true;
    default: return false;
    }
}

// With a table, copies its twelve slots over the current ones; null installs the default table.
using ::SetFileStreamTable;
const FileStreamTable &CurrentFileStreamTable();
using ::GetFileStreamOps;
using ::GetMemoryStreamOps;
// A memory stream at position 0 (tracked allocation; its Close frees it), or null.
using ::CreateMemoryStream;

// Forwarders to the current table's slots (public operations).
using ::FileOpen;
using ::FileClose;
using ::FileTell;
using ::FileSeek;
using ::FileRead;
using ::FileEof;
using ::FileIdleCheck;
using ::FileSetDir;
using ::FileGetDir;
using ::FindFirst;
using ::FindNext;
using ::FindEnd;

// A source over an open file handle or over a memory stream.
inline StreamSource FileSource(uint32_t handle) {
    return StreamSource{*GetFileStreamOps(), reinterpret_cast<void *>(static_cast<uintptr_t>(handle))};
}
inline StreamSource MemorySource(MemoryStream *stream) { return StreamSource{*GetMemoryStreamOps(), stream}; }

}  // namespace zq
