// The decoder of compressed archive blocks. Tokens: any byte but the block's escape byte is a
// literal; escape + escape is one literal escape byte; escape + c is a match whose code is c (less
// one above the escape byte): length bits 0-4 in code bits 3-7, bits 5-12 in an extra byte when
// code bit 2 is set, plus 4; code bits 0-1 the width (1-3 bytes) of the distance - 1 that follows.
// Every token is checked against both ends of the input and the output, so a corrupt block is
// refused rather than read or written out of bounds.
#include <cstring>

#include "core/archive_format.h"

namespace zq {
namespace {

// Copies a match of `length` bytes from `distance` back; the copy may overlap itself. `slack` is
// how many bytes past the match end may be scribbled on (they are written again later).
inline void CopyMatch(uint8_t *o, size_t distance, size_t length, size_t slack) {
    const uint8_t *from = o - distance;
    if (distance >= 16 && slack >= 15) {
        for (size_t i = 0; i < length; i += 16) std::memcpy(o + i, from + i, 16);
    } else if (distance == 1) {
        std::memset(o, *from, length);
    } else if (distance >= length) {
        std::memcpy(o, from, length);
    } else {
        for (size_t i = 0; i < length; ++i) o[i] = from[i];
    }
}

// Walks the tokens; with kWrite it also produces the output. Returns the bytes produced, or -1.
template <bool kWrite>
int64_t DecodeTokens(const uint8_t *in, const uint8_t *end, uint8_t *out, size_t capacity) {
    const uint8_t escape = in[-1];
    size_t produced = 0;
    while (in < end) {
        const auto *found = static_cast<const uint8_t *>(std::memchr(in, escape, static_cast<size_t>(end - in)));
        const uint8_t *runEnd = found != nullptr ? found : end;
        const auto run = static_cast<size_t>(runEnd - in);
        if (run > capacity - produced) return -1;
        if constexpr (kWrite) std::memcpy(out + produced, in, run);
        produced += run;
        if (found == nullptr) break;
        in = found + 1;
        if (in >= end) return -1;
        const uint8_t c = *in++;
        if (c == escape) {
            if (produced >= capacity) return -1;
            if constexpr (kWrite) out[produced] = escape;
            ++produced;
            continue;
        }
        const unsigned code = c > escape ? c - 1u : c;
        size_t length = code >> 3;
        if (code & 4) {
            if (in >= end) return -1;
            length |= static_cast<size_t>(*in++) << 5;
        }
        length += kMinMatchLength;
        const unsigned width = (code & 3) + 1;
        if (width > 3 || static_cast<size_t>(end - in) < width) return -1;
        size_t distance = in[0];
        if (width > 1) distance |= static_cast<size_t>(in[1]) << 8;
        if (width > 2) distance |= static_cast<size_t>(in[2]) << 16;
        distance += 1;
        in += width;
        if (distance > produced || length > capacity - produced) return -1;
        if constexpr (kWrite) CopyMatch(out + produced, distance, length, capacity - produced - length);
        produced += length;
    }
    return static_cast<int64_t>(produced);
}

}  // namespace

int64_t ArchiveDecompress(const uint8_t *block, size_t blockBytes, uint8_t *out, size_t capacity) {
    if (blockBytes < static_cast<size_t>(kCompressedBlockHeaderSize)) return -1;
    const uint32_t size = LoadLe32(block);
    if (out == nullptr) return size;
    const uint32_t blockSize = LoadLe32(block + 4);
    if (blockSize < static_cast<uint32_t>(kCompressedBlockHeaderSize) || blockSize > blockBytes || size > capacity) return -1;
    const int64_t produced = DecodeTokens<true>(block + kCompressedBlockHeaderSize, block + blockSize, out, size);
    return produced == static_cast<int64_t>(size) ? produced : -1;
}

int64_t MeasureDecompressedSize(const uint8_t *block, size_t blockBytes) {
    if (blockBytes < static_cast<size_t>(kCompressedBlockHeaderSize)) return -1;
    const uint32_t blockSize = LoadLe32(block + 4);
    if (blockSize < static_cast<uint32_t>(kCompressedBlockHeaderSize) || blockSize > blockBytes) return -1;
    return DecodeTokens<false>(block + kCompressedBlockHeaderSize, block + blockSize, nullptr, SIZE_MAX);
}

}  // namespace zq
