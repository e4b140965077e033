// Key derivation, scrambling and name records of archive files. The key constants below are this
// library's own: archives written with other constants do not open here, and the packer shares
// this file so that what it writes always does.
#include "core/archive_format.h"

#include <cstring>

#include "platform/sjis.h"

namespace zq {
namespace {

// The key of an archive written without a key string starts as this byte twelve times.
constexpr uint8_t kKeyFillByte = 0xA7;
// Every byte of the fallback key.
constexpr uint8_t kFallbackKeyByte = 0x3C;

// The fixed operation each of the 12 key bytes goes through: inverted first (when set), then
// rotated left within the byte, then combined with a constant by exclusive-or.
struct KeyByteStep {
    bool invert;
    uint8_t rotate;
    uint8_t mask;
};
constexpr KeyByteStep kKeyByteSteps[kArchiveKeySize] = {
    {true, 0, 0x00}, {false, 3, 0x00}, {false, 0, 0x5C}, {true, 1, 0x00},
    {false, 5, 0xA3}, {true, 0, 0x19}, {false, 2, 0x00}, {true, 7, 0x00},
    {false, 0, 0xE6}, {false, 4, 0x71}, {true, 6, 0x2D}, {false, 1, 0xC8},
};

constexpr bool IsSeparator(char c) { return c == '\\' || c == '/'; }

uint8_t ApplyKeyStep(uint8_t b, const KeyByteStep &step) {
    if (step.invert) b = static_cast<uint8_t>(~b);
    if (step.rotate != 0) b = static_cast<uint8_t>(b << step.rotate | b >> (8 - step.rotate));
    return static_cast<uint8_t>(b ^ step.mask);
}

}  // namespace

void DeriveArchiveKey(const char *keyString, uint8_t key[kArchiveKeySize]) {
    const size_t length = keyString != nullptr ? std::strlen(keyString) : 0;
    for (int i = 0; i < kArchiveKeySize; ++i) {
        const uint8_t start = length == 0 ? kKeyFillByte : static_cast<uint8_t>(keyString[static_cast<size_t>(i) % length]);
        key[i] = ApplyKeyStep(start, kKeyByteSteps[i]);
    }
}

void FallbackArchiveKey(uint8_t key[kArchiveKeySize]) { std::memset(key, kFallbackKeyByte, kArchiveKeySize); }

void ScrambleArchiveBytes(void *bytes, size_t size, uint64_t fileOffset, const uint8_t key[kArchiveKeySize]) {
    auto *p = static_cast<uint8_t *>(bytes);
    size_t phase = static_cast<size_t>(fileOffset % kArchiveKeySize);
    size_t i = 0;
    // Head until the key phase is 0, then whole 12-byte rounds against a key laid out three times
    // over 8-byte words, then the tail.
    for (; i < size && phase != 0; ++i, phase = (phase + 1) % kArchiveKeySize) p[i] ^= key[phase];
    uint8_t wide[3 * kArchiveKeySize];
    for (int k = 0; k < 3; ++k) std::memcpy(wide + k * kArchiveKeySize, key, kArchiveKeySize);
    uint64_t words[4];
    std::memcpy(words, wide, 32);
    for (; i + 24 <= size; i += 24) {
        uint64_t v[3];
        std::memcpy(v, p + i, 24);
        v[0] ^= words[0];
        v[1] ^= words[1];
        v[2] ^= words[2];
        std::memcpy(p + i, v, 24);
    }
    for (; i < size; ++i, phase = (phase + 1) % kArchiveKeySize) p[i] ^= key[phase];
}

int BuildNameQuery(const char *name, NameQuery *out) {
    int length = 0;
    uint16_t sum = 0;
    for (size_t i = 0; name[i] != '\0' && !IsSeparator(name[i]);) {
        const auto c = static_cast<unsigned char>(name[i]);
        const int width = IsSjisLeadByte(c) && name[i + 1] != '\0' ? 2 : 1;
        if (length + width + 4 > NameQuery::kMaxBytes) return -1;
        for (int k = 0; k < width; ++k) {
            auto b = static_cast<unsigned char>(name[i + k]);
            if (width == 1 && b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
            out->bytes[length++] = b;
            sum = static_cast<uint16_t>(sum + b);
        }
        i += static_cast<size_t>(width);
    }
    out->wordCount = static_cast<uint16_t>(length / 4 + 1);
    std::memset(out->bytes + length, 0, static_cast<size_t>(out->wordCount) * 4 - static_cast<size_t>(length));
    out->checksum = sum;
    return length;
}

size_t WriteNameRecord(const NameQuery &query, const char *storedName, uint8_t *out) {
    const size_t padded = static_cast<size_t>(query.wordCount) * 4;
    const size_t stored = std::strlen(storedName) + 1;
    if (out != nullptr) {
        StoreLe16(out, query.wordCount);
        StoreLe16(out + 2, query.checksum);
        std::memcpy(out + 4, query.bytes, padded);
        std::memcpy(out + 4 + padded, storedName, stored);
    }
    return 4 + padded + stored;
}

}  // namespace zq
