// The compressor: a hash of the next 4 bytes leads into a chain of earlier positions with the same
// hash (within a 1 MiB window); the candidate that saves most bytes is taken, unless the match
// starting one byte later saves more, in which case one literal goes first. The escape byte is the
// input's least frequent byte, so few literals need escaping.
#include "compress.h"

#include <array>
#include <cstring>

#include "core/archive_format.h"

namespace zqpack {
namespace {

using zq::kMaxMatchLength;
using zq::kMinMatchLength;

constexpr int kHashBits = 17;
constexpr size_t kWindowSize = size_t{1} << 20;
constexpr size_t kWindowMask = kWindowSize - 1;
constexpr int kMaxChainSteps = 256;
constexpr size_t kLongEnough = 1024;  // a match this long ends the chain walk

static_assert(kWindowSize <= zq::kMaxMatchDistance);

struct Match {
    size_t length = 0;
    size_t distance = 0;
};

size_t DistanceWidth(size_t distance) { return distance <= 0x100 ? 1 : distance <= 0x10000 ? 2 : 3; }

// Bytes a match saves over writing its bytes as literals (negative when it costs more).
long Saving(const Match &m) {
    if (m.length < static_cast<size_t>(kMinMatchLength)) return 0;
    const size_t cost = 2 + (m.length - kMinMatchLength >= 32 ? 1 : 0) + DistanceWidth(m.distance);
    return static_cast<long>(m.length) - static_cast<long>(cost);
}

uint32_t Load32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

class MatchFinder {
public:
    MatchFinder(const uint8_t *data, size_t size) : data_(data), size_(size), head_(size_t{1} << kHashBits, -1),
                                                    previous_(size < kWindowSize ? size : kWindowSize, -1) {}

    void Insert(size_t p) {
        if (p + 4 > size_) return;
        const uint32_t h = Hash(p);
        previous_[p & kWindowMask] = head_[h];
        head_[h] = static_cast<int64_t>(p);
    }

    // The best match for position p among earlier inserted positions (p itself not inserted yet).
    Match Find(size_t p) const {
        Match best;
        if (p + kMinMatchLength > size_) return best;
        const size_t limit = size_ - p < static_cast<size_t>(kMaxMatchLength) ? size_ - p : kMaxMatchLength;
        const uint32_t first = Load32(data_ + p);
        int64_t candidate = head_[Hash(p)];
        for (int step = 0; step < kMaxChainSteps && candidate >= 0; ++step) {
            const auto c = static_cast<size_t>(candidate);
            if (p - c >= kWindowSize) break;
            if ((best.length == 0 || (best.length < limit && data_[c + best.length] == data_[p + best.length])) &&
                Load32(data_ + c) == first) {
                size_t length = 4;
                while (length < limit && data_[c + length] == data_[p + length]) ++length;
                const Match m{length, p - c};
                if (Saving(m) > Saving(best)) best = m;
                if (length >= kLongEnough || length == limit) break;
            }
            const int64_t next = previous_[c & kWindowMask];
            if (next >= candidate) break;  // the slot was reused by a newer position
            candidate = next;
        }
        return best;
    }

private:
    uint32_t Hash(size_t p) const { return (Load32(data_ + p) * 2654435761u) >> (32 - kHashBits); }

    const uint8_t *data_;
    size_t size_;
    std::vector<int64_t> head_;
    std::vector<int64_t> previous_;
};

uint8_t LeastFrequentByte(const uint8_t *data, size_t size) {
    std::array<size_t, 256> counts{};
    for (size_t i = 0; i < size; ++i) counts[data[i]] += 1;
    size_t best = 0;
    for (size_t b = 1; b < 256; ++b) {
        if (counts[b] < counts[best]) best = b;
    }
    return static_cast<uint8_t>(best);
}

class TokenWriter {
public:
    TokenWriter(std::vector<uint8_t> *out, uint8_t escape) : out_(out), escape_(escape) {}

    void Literal(uint8_t b) {
        out_->push_back(b);
        if (b == escape_) out_->push_back(b);
    }

    void Copy(const Match &m) {
        const size_t extra = m.length - kMinMatchLength;
        const size_t width = DistanceWidth(m.distance);
        const unsigned code = static_cast<unsigned>((extra & 31) << 3 | (extra >= 32 ? 4 : 0) | (width - 1));
        out_->push_back(escape_);
        out_->push_back(static_cast<uint8_t>(code < escape_ ? code : code + 1));
        if (extra >= 32) out_->push_back(static_cast<uint8_t>(extra >> 5));
        const size_t field = m.distance - 1;
        for (size_t i = 0; i < width; ++i) out_->push_back(static_cast<uint8_t>(field >> (8 * i)));
    }

private:
    std::vector<uint8_t> *out_;
    uint8_t escape_;
};

}  // namespace

std::vector<uint8_t> CompressBlock(const uint8_t *data, size_t size) {
    std::vector<uint8_t> block(zq::kCompressedBlockHeaderSize);
    block.reserve(zq::kCompressedBlockHeaderSize + size / 2);
    const uint8_t escape = LeastFrequentByte(data, size);
    TokenWriter tokens(&block, escape);
    MatchFinder finder(data, size);
    size_t p = 0;
    Match current = finder.Find(0);
    while (p < size) {
        if (Saving(current) <= 0) {
            tokens.Literal(data[p]);
            finder.Insert(p);
            current = finder.Find(++p);
            continue;
        }
        finder.Insert(p);
        const Match later = finder.Find(p + 1);
        const long literalCost = data[p] == escape ? 2 : 1;
        if (Saving(later) > Saving(current) + literalCost) {
            tokens.Literal(data[p]);
            ++p;
            current = later;
            continue;
        }
        tokens.Copy(current);
        for (size_t i = 1; i < current.length; ++i) finder.Insert(p + i);
        p += current.length;
        current = finder.Find(p);
    }
    zq::StoreLe32(block.data(), static_cast<uint32_t>(size));
    zq::StoreLe32(block.data() + 4, static_cast<uint32_t>(block.size()));
    block[8] = escape;
    return block;
}

}  // namespace zqpack
