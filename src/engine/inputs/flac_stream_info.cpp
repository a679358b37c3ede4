/*
 * Decodes the fixed bit fields of a FLAC file's first metadata block, then looks through the
 * comments for a channel mask. Both come from one pass over the metadata, which loads just these
 * two block types.
 */
#include "inputs/flac_stream_info.h"

#include <algorithm>

#include "codecs/channel_layout.h"
#include "inputs/flac_metadata.h"

namespace {

// The mask named by the first VORBIS_COMMENT block's comments.
std::optional<std::uint32_t> named_channel_mask(const std::vector<FlacMetadataBlock>& blocks) {
    for (const FlacMetadataBlock& block : blocks) {
        if (block.type != kFlacVorbisComment) continue;
        for (const std::string_view comment : vorbis_comments(block.body))
            if (auto mask = channel_mask_of_comment(comment)) return mask;
        // Later comment blocks are not searched, even when the first names no mask.
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

Result<FlacStreamInfo> read_flac_stream_info(const std::string& path) {
    Result<std::vector<FlacMetadataBlock>> blocks =
        read_flac_metadata(path, {kFlacStreamInfo, kFlacVorbisComment});
    if (!blocks.ok()) return Result<FlacStreamInfo>::failure(blocks.reason());
    // The fields below index up to byte 33 unchecked, so the size must be settled here.
    if (blocks->empty() || blocks->front().type != kFlacStreamInfo ||
        blocks->front().body.size() != 34)
        return Result<FlacStreamInfo>::failure("the FLAC stream information is damaged");
    const auto* info = reinterpret_cast<const unsigned char*>(blocks->front().body.data());
    // After four 16-bit and two 24-bit sizes: 20 bits rate, 3 bits channels - 1, 5 bits
    // depth - 1, 36 bits total samples.
    FlacStreamInfo stream;
    // Bytes 0A C4 42 F0 read as 0xAC44 = 44100 Hz, 1 + 1 = 2 channels and 15 + 1 = 16 bits.
    stream.sample_rate = (info[10] << 12) | (info[11] << 4) | (info[12] >> 4);
    stream.channels = ((info[12] >> 1) & 0x7) + 1;
    stream.bits_per_sample = (((info[12] & 0x1) << 4) | (info[13] >> 4)) + 1;
    // The upper two parts are widened before shifting: bits 32 to 35 do not fit an int, and a byte
    // of 0x80 or more shifted by 24 would reach its sign bit.
    stream.total_samples = (static_cast<long long>(info[13] & 0xF) << 32) |
                           (static_cast<long long>(info[14]) << 24) | (info[15] << 16) |
                           (info[16] << 8) | info[17];
    std::copy(info + 18, info + 34, stream.md5.begin());
    if (stream.sample_rate == 0 || stream.bits_per_sample < 4)
        return Result<FlacStreamInfo>::failure("the FLAC stream information is damaged");
    stream.channel_mask = named_channel_mask(*blocks);
    return stream;
}
