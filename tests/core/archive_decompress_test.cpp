// The token format of compressed archive blocks: hand-made blocks decode as the format says,
// corrupt ones are refused without touching memory outside the block and the output, and the
// packer's compressor gives blocks that decode back to their input, the same ones every time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "compress.h"
#include "core/archive_format.h"
#include "file_test_support.h"

namespace {

// A block: the header for `size` output bytes, then the tokens.
std::vector<uint8_t> Block(uint32_t size, uint8_t escape, std::vector<uint8_t> tokens) {
    // Tokens come first and the header is put in front of them, so the block-size field written
    // below counts the header as well as the tokens.
    std::vector<uint8_t> block = std::move(tokens);
    block.insert(block.begin(), zq::kCompressedBlockHeaderSize, 0);
    // The header fields as this helper lays them out are the output size at offset 0, the whole
    // block's size at offset 4 and the escape byte at offset 8.
    zq::StoreLe32(block.data(), size);
    zq::StoreLe32(block.data() + 4, static_cast<uint32_t>(block.size()));
    block[8] = escape;
    return block;
}

// Decodes into an output of exactly the stated size (so a sanitizer sees any overrun).
int64_t Decode(const std::vector<uint8_t> &block, std::vector<uint8_t> *out) {
    // A call with no output and capacity 0 is used as a size query. Its result sizes the output,
    // and a negative result refuses the block before any output is allocated.
    const int64_t size = zq::ArchiveDecompress(block.data(), block.size(), nullptr, 0);
    if (size < 0) return -1;
    out->assign(static_cast<size_t>(size), 0);
    return zq::ArchiveDecompress(block.data(), block.size(), out->data(), out->size());
}

// Concatenates `times` copies of `text`, so Repeat("ab", 3) gives "ababab" and a count of zero
// gives an empty vector.
std::vector<uint8_t> Repeat(const std::string &text, size_t times) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), text.begin(), text.end());
    return out;
}

}  // namespace

TEST(ArchiveDecompressTest, HandMadeTokensDecodeAsTheFormatSays) {
    struct Case {
        const char *what;
        std::vector<uint8_t> block;
        std::vector<uint8_t> expected;
    };
    // Eleven bytes: the literal 'a' plus the ten bytes that the distance-1 match copies from it,
    // one byte at a time.
    const std::vector<uint8_t> ten(11, 'a');
    const Case cases[] = {
        // code 0x30: length 6 + 4 = 10, 1-byte distance field 0 = distance 1.
        {"distance 1 repeats the last byte", Block(11, 0xF0, {'a', 0xF0, 0x30, 0x00}), ten},
        {"escape, escape is one escape byte", Block(3, 0xF0, {'x', 0xF0, 0xF0, 'y'}), {'x', 0xF0, 'y'}},
        // code 0x02: length 4, 3-byte distance field 2 = distance 3.
        {"a 3-byte distance", Block(7, 0x00, {'a', 'b', 'c', 0x00, 0x02 + 1, 0x02, 0x00, 0x00}), {'a', 'b', 'c', 'a', 'b', 'c', 'a'}},
        // code 0x01 = c 0x01 below the escape 0x80: 2-byte distance field 1 = distance 2.
        {"a 2-byte distance, code below the escape", Block(6, 0x80, {'a', 'b', 0x80, 0x01, 0x01, 0x00}), {'a', 'b', 'a', 'b', 'a', 'b'}},
        // code 0x04 with extension byte 1: length 32 + 4 = 36, distance 1.
        {"an extended length", Block(37, 0xFF, {'z', 0xFF, 0x04, 0x01, 0x00}), std::vector<uint8_t>(37, 'z')},
        {"nothing but literals", Block(3, 0x00, {'a', 'b', 'c'}), {'a', 'b', 'c'}},
        {"an empty block", Block(0, 0x00, {}), {}},
    };
    // Each case is checked both by the count Decode returns and by the bytes written. The empty
    // block must give 0 and an empty output.
    for (const Case &c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(Decode(c.block, &out), static_cast<int64_t>(c.expected.size())) << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

TEST(ArchiveDecompressTest, CorruptBlocksAreRefused) {
    struct Case {
        const char *what;
        std::vector<uint8_t> block;
    };
    // Both blocks start as a valid three-literal block. Only the block-size field at offset 4 is
    // overwritten, to 100 in one and to 8 in the other.
    std::vector<uint8_t> longer = Block(3, 0x00, {'a', 'b', 'c'});
    zq::StoreLe32(longer.data() + 4, 100);
    std::vector<uint8_t> shorter = Block(3, 0x00, {'a', 'b', 'c'});
    zq::StoreLe32(shorter.data() + 4, 8);
    const Case cases[] = {
        {"a match reaching before the start", Block(5, 0xF0, {'a', 0xF0, 0x00, 0x01})},
        {"a match running past the stated size", Block(3, 0xF0, {'a', 0xF0, 0x00, 0x00})},
        {"literals running past the stated size", Block(2, 0x00, {'a', 'b', 'c'})},
        {"output short of the stated size", Block(4, 0x00, {'a', 'b', 'c'})},
        {"an escape at the end", Block(1, 0xF0, {'a', 0xF0})},
        {"a missing extension byte", Block(40, 0xF0, {'a', 0xF0, 0x04})},
        {"a missing distance byte", Block(8, 0xF0, {'a', 0xF0, 0x01, 0x00})},
        {"a 4-byte distance field", Block(8, 0xF0, {'a', 0xF0, 0x03, 0, 0, 0, 0})},
        {"a block size beyond the bytes there", longer},
        {"a block size below its header", shorter},
        {"a header cut short", {1, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(Decode(c.block, &out), -1) << c.what;
        // The measure is checked only where the header is whole and the block-size field lies
        // between the header size and the bytes present. On those blocks it must not agree with
        // the stated output size at offset 0.
        if (c.block.size() >= zq::kCompressedBlockHeaderSize && zq::LoadLe32(c.block.data() + 4) <= c.block.size() &&
            zq::LoadLe32(c.block.data() + 4) >= zq::kCompressedBlockHeaderSize) {
            const int64_t measured = zq::MeasureDecompressedSize(c.block.data(), c.block.size());
            EXPECT_NE(measured, static_cast<int64_t>(zq::LoadLe32(c.block.data()))) << c.what;
        }
    }
}

TEST(ArchiveDecompressTest, CompressedBlocksDecodeBackAndAreTheSameEveryTime) {
    // The run of 3 * kMaxMatchLength + 7 bytes is longer than three matches together, so it has to
    // be split across several match tokens.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs = {
        {"one byte", {'a'}},
        {"zeros", std::vector<uint8_t>(100000, 0)},
        {"noise", filetest::PatternBytes(70000, 3)},
        {"text", Repeat("the creature eats the crowd; ", 2000)},
        {"every byte value, escapes included", Repeat(std::string("\x00\x01\x7f\x80\xfe\xff", 6), 3000)},
        {"a run longer than one match", std::vector<uint8_t>(3 * zq::kMaxMatchLength + 7, 'r')},
    };
    std::vector<uint8_t> far = filetest::PatternBytes(300000, 4);
    std::copy(far.begin(), far.begin() + 5000, far.end() - 5000);  // a match 295,000 bytes back
    // The match lies 295,000 bytes back, which is above 65,535, so it needs a 3-byte distance
    // field.
    inputs.emplace_back("a distance of three bytes", far);
    // Without ZQ_SOURCE_DIR only the generated inputs run. An asset that fails to open reads as an
    // empty input.
    if (const char *source = std::getenv("ZQ_SOURCE_DIR")) {
        for (const char *name : {"GO.bmp", "mahi.bmp", "hit.wav"}) {
            std::ifstream in(std::filesystem::path(source) / "assets/GAZUMO" / name, std::ios::binary);
            inputs.emplace_back(name, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
    }
    for (const auto &[what, input] : inputs) {
        // There are four checks per input: the decoded count, the decoded bytes, the measured
        // size, and that compressing the same input again gives an identical block.
        const std::vector<uint8_t> block = zqpack::CompressBlock(input.data(), input.size());
        std::vector<uint8_t> out;
        EXPECT_EQ(Decode(block, &out), static_cast<int64_t>(input.size())) << what;
        // EXPECT_TRUE rather than EXPECT_EQ keeps a mismatch from printing both vectors, which
        // reach hundreds of thousands of bytes.
        EXPECT_TRUE(out == input) << what;
        EXPECT_EQ(zq::MeasureDecompressedSize(block.data(), block.size()), static_cast<int64_t>(input.size())) << what;
        EXPECT_TRUE(zqpack::CompressBlock(input.data(), input.size()) == block) << what;
    }
}
