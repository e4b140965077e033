// The packer's compressor for archive entries: greedy matching with one step of lookahead over
// hash chains, producing a compressed block in the archive's token format (header included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zqpack {

// The whole block for `size` bytes: uncompressed size, block size, escape byte, tokens. The same
// input always gives the same block.
std::vector<uint8_t> CompressBlock(const uint8_t *data, size_t size);

}  // namespace zqpack
