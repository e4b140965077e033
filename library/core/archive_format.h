// The archive file format, shared by the reader (the archive layer) and the packer: record sizes
// and field offsets, the key derivation and the scrambling, name records and queries, and the
// token format of compressed blocks. All integers in an archive are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zq {

constexpr int kArchiveKeySize = 12;
constexpr int kArchiveHeaderSize = 24;
constexpr int kArchiveNewestVersion = 3;
constexpr int kArchiveEntrySizeV0 = 40;  // versions 0-1: no compressed size
constexpr int kArchiveEntrySizeV2 = 44;  // versions 2-3
constexpr int kArchiveDirectorySize = 16;
constexpr int kCompressedBlockHeaderSize = 9;
constexpr uint32_t kArchiveStoredMarker = 0xFFFFFFFFu;  // compressed size of a stored entry
constexpr uint32_t kArchiveNoParent = 0xFFFFFFFFu;
constexpr uint32_t kArchiveAttributeDirectory = 0x10;
constexpr uint32_t kArchiveAttributeFile = 0x20;
constexpr const char *kArchiveDefaultExtension = "ZQR";
constexpr int kArchiveExtensionSize = 16;

// Field offsets of the header, a file entry and a directory record.
enum : int {
    kHeaderMagic = 0, kHeaderVersion = 2, kHeaderHeadSize = 4, kHeaderDataStart = 8, kHeaderHeadOffset = 12,
    kHeaderFileTable = 16, kHeaderDirectoryTable = 20,
};
enum : int {
    kEntryNameOffset = 0, kEntryAttributes = 4, kEntryCreated = 8, kEntryAccessed = 16, kEntryWritten = 24,
    kEntryDataOffset = 32, kEntryDataSize = 36, kEntryCompressedSize = 40,
};
enum : int { kDirectoryOwnEntry = 0, kDirectoryParent = 4, kDirectoryEntryCount = 8, kDirectoryFirstEntry = 12 };

// Longest match a token can carry: 5 length bits in the code, 8 more in the extension byte, plus 4.
constexpr int kMinMatchLength = 4;
constexpr int kMaxMatchLength = ((1 << 13) - 1) + kMinMatchLength;
constexpr uint32_t kMaxMatchDistance = 1u << 24;  // a 3-byte distance field holds distance - 1

inline uint16_t LoadLe16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t LoadLe32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t LoadLe64(const uint8_t *p) { return LoadLe32(p) | static_cast<uint64_t>(LoadLe32(p + 4)) << 32; }
inline void StoreLe16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLe32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreLe64(uint8_t *p, uint64_t v) {
    StoreLe32(p, static_cast<uint32_t>(v));
    StoreLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The 12-byte key of a key string (null or "" for none), and the key tried when an archive's
// magic does not come out under the derived one.
void DeriveArchiveKey(const char *keyString, uint8_t key[kArchiveKeySize]);
void FallbackArchiveKey(uint8_t key[kArchiveKeySize]);

// Exclusive-or of each byte with key[(fileOffset + i) mod 12]; scrambling and unscrambling alike.
void ScrambleArchiveBytes(void *bytes, size_t size, uint64_t fileOffset, const uint8_t key[kArchiveKeySize]);

// The upper-cased, zero-padded form of one name or path component, as name records store it and
// look-ups compare it: ASCII a-z upper-cased, Shift-JIS pairs copied whole.
struct NameQuery {
    static constexpr int kMaxBytes = 1024;
    uint16_t wordCount;  // the padded name takes 4 * wordCount bytes
    uint16_t checksum;   // 16-bit sum of the upper-cased bytes
    uint8_t bytes[kMaxBytes];
};

// Builds the query of the component starting at `name` (it ends at '\', '/' or the end) and
// returns its length in bytes; -1 when it is too long for a query.
int BuildNameQuery(const char *name, NameQuery *out);

// A name record's bytes: word count, checksum, the padded upper-case name and the stored name with
// its NUL. Returns the record's size; `out` may be null to measure it.
size_t WriteNameRecord(const NameQuery &query, const char *storedName, uint8_t *out);

// Decodes a compressed block (header and tokens, `blockBytes` of them available) into `out`, which
// has room for `capacity` bytes. Returns the uncompressed size, or -1 when the block is corrupt: a
// token that runs past the block or the output, a match reaching before the output's start, or
// output that does not come to the stated size. With a null `out` only the header's uncompressed
// size is returned (-1 when the header itself does not fit).
int64_t ArchiveDecompress(const uint8_t *block, size_t blockBytes, uint8_t *out, size_t capacity);

// The number of bytes a block's tokens produce, found by walking them without writing anything;
// -1 for a corrupt token stream. Lets a reader trust a large stated size before allocating it.
int64_t MeasureDecompressedSize(const uint8_t *block, size_t blockBytes);

}  // namespace zq
