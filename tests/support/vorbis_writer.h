// Ogg Vorbis files made in memory from 16-bit interleaved PCM with libvorbisenc, for tests and
// benchmarks that need Ogg sources of a chosen length and format.
#pragma once

#include <vorbis/vorbisenc.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace soundtest {

// The whole file; empty when the encoder refuses the format. quality: -0.1 (smallest) .. 1.
inline std::vector<uint8_t> EncodeVorbis(const std::vector<int16_t> &samples, int channels, int rate, float quality = 0.1f) {
    // Stays empty when vorbis_encode_init_vbr refuses the channels, rate and quality; only info
    // needs clearing on that early return.
    std::vector<uint8_t> file;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return file;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    ogg_page page;
    ogg_packet packet;
    // Appends the current page's header bytes, then its body bytes, to the file.
    auto writePage = [&] {
        file.insert(file.end(), page.header, page.header + page.header_len);
        file.insert(file.end(), page.body, page.body + page.body_len);
    };

    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    // The three header packets go in before any audio, and the flush after them forces them onto
    // pages of their own.
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    while (ogg_stream_flush(&stream, &page) != 0) writePage();

    constexpr int kChunk = 4096;
    // Counts whole frames only, so a trailing partial frame is dropped: 10 samples of 3 channels
    // give 3 frames.
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    for (size_t at = 0;; at += kChunk) {
        // At most kChunk frames per pass; once at reaches frames, count is 0. Example: 5000 frames
        // give passes of 4096, 904, then 0.
        const int count = static_cast<int>(at < frames ? std::min<size_t>(kChunk, frames - at) : 0);
        if (count > 0) {
            float **buffer = vorbis_analysis_buffer(&dsp, count);
            for (int i = 0; i < count; ++i) {
                // De-interleaves the frames into per-channel buffers, scaling -32768..32767 to
                // -1.0..just under 1.0.
                for (int c = 0; c < channels; ++c) buffer[c][i] = samples[(at + i) * channels + c] / 32768.0f;
            }
        }
        vorbis_analysis_wrote(&dsp, count);  // 0 marks the end
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) writePage();
            }
        }
        // Breaks only after the zero-count pass, so the encoder has drained its final blocks into
        // the stream.
        if (count == 0) break;
    }
    while (ogg_stream_flush(&stream, &page) != 0) writePage();
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return file;
}

}  // namespace soundtest
