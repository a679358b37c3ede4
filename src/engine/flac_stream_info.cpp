/*
 * Reads a FLAC file's stream facts from its metadata alone, front to back through one file stream.
 * The reader steps over a leading ID3 tag, checks the marker and the 34-byte STREAMINFO block, and
 * unpacks its bit fields. The same stream, now just past that block, then goes on to the walk that
 * looks for a channel mask among the comments. Damage up to STREAMINFO fails the read, while
 * trouble in the later blocks only leaves the mask unset.
 */
#include "flac_stream_info.h"

#include <algorithm>
#include <fstream>

#include "codecs/channel_layout.h"
#include "common/text_util.h"

namespace {

std::uint32_t le32(const unsigned char* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// The comments of a VORBIS_COMMENT block's body: a vendor string, a count, then the comments,
// each after its little-endian 32-bit length.
std::optional<std::uint32_t> mask_in_comments(const std::string& body) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
    std::size_t at = 0;
    // Needs `at` to be no greater than the body's size, or the unsigned subtraction would wrap;
    // each advance of `at` is therefore checked first.
    const auto fits = [&](std::size_t count) { return count <= body.size() - at; };
    if (!fits(4)) return std::nullopt;
    const std::uint32_t vendor = le32(bytes);
    at = 4;
    // Covers the vendor string and the four count bytes after it in one check.
    if (!fits(std::size_t{vendor} + 4)) return std::nullopt;
    at += vendor;
    const std::uint32_t count = le32(bytes + at);
    at += 4;
    // The count comes from the file, so the loop also stops once fewer than four bytes remain,
    // however many comments are claimed.
    for (std::uint32_t i = 0; i < count && fits(4); ++i) {
        const std::uint32_t length = le32(bytes + at);
        at += 4;
        if (!fits(length)) return std::nullopt;
        if (const auto mask = channel_mask_comment(std::string_view(body).substr(at, length)))
            return mask;
        at += length;
    }
    return std::nullopt;
}

// Walks the metadata blocks after STREAMINFO (whose header was `streaminfo_header`) to the
// VORBIS_COMMENT block.
std::optional<std::uint32_t> comment_channel_mask(std::ifstream& file,
                                                  unsigned char streaminfo_header) {
    constexpr int kVorbisComment = 4;
    // The header's top bit marks the last metadata block; when STREAMINFO carries it, no further
    // block is read.
    bool last = (streaminfo_header & 0x80) != 0;
    unsigned char header[4];
    while (!last && file.read(reinterpret_cast<char*>(header), sizeof header)) {
        last = (header[0] & 0x80) != 0;
        const long long length = (header[1] << 16) | (header[2] << 8) | header[3];
        if ((header[0] & 0x7F) != kVorbisComment) {
            file.seekg(length, std::ios::cur);
            continue;
        }
        // The length has 24 bits, so this allocation stays below 16 MiB whatever the header says.
        std::string body(static_cast<std::size_t>(length), '\0');
        if (!file.read(body.data(), length)) return std::nullopt;
        return mask_in_comments(body);
    }
    return std::nullopt;
}

}  // namespace

Result<FlacStreamInfo> read_flac_stream_info(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return Result<FlacStreamInfo>::failure("cannot open the file: " + last_system_error());
    unsigned char head[10];
    if (!file.read(reinterpret_cast<char*>(head), 4))
        return Result<FlacStreamInfo>::failure("not a FLAC file");
    if (std::string(reinterpret_cast<char*>(head), 3) == "ID3" &&
        file.read(reinterpret_cast<char*>(head + 4), 6)) {
        // The tag's size is four 7-bit bytes, after the 10-byte header.
        const long long size = (head[6] << 21) | (head[7] << 14) | (head[8] << 7) | head[9];
        // Counted from the start of the file: size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the
        // marker is read at offset 267.
        file.seekg(10 + size);
        file.read(reinterpret_cast<char*>(head), 4);
    }
    if (!file || std::string(reinterpret_cast<char*>(head), 4) != "fLaC")
        return Result<FlacStreamInfo>::failure("not a FLAC file");
    unsigned char block[4 + 34];
    if (!file.read(reinterpret_cast<char*>(block), sizeof block) || (block[0] & 0x7F) != 0 ||
        ((block[1] << 16) | (block[2] << 8) | block[3]) != 34)
        return Result<FlacStreamInfo>::failure("the FLAC stream information is damaged");
    const unsigned char* info = block + 4;
    // After four 16-bit and two 24-bit sizes: 20 bits rate, 3 bits channels - 1, 5 bits
    // depth - 1, 36 bits total samples.
    FlacStreamInfo stream;
    // For 44100 Hz the bytes are 0x0A, 0xC4 and a high nibble of 4: 40960 + 3136 + 4.
    stream.sample_rate = (info[10] << 12) | (info[11] << 4) | (info[12] >> 4);
    stream.channels = ((info[12] >> 1) & 0x7) + 1;
    // The depth straddles two bytes: for 16 bits the top bit is 0 and the low four are 15, and 15
    // + 1 = 16.
    stream.bits_per_sample = (((info[12] & 0x1) << 4) | (info[13] >> 4)) + 1;
    // Widened before shifting, since a shift by 32 does not fit an int.
    stream.total_samples = (static_cast<long long>(info[13] & 0xF) << 32) |
                           (static_cast<long long>(info[14]) << 24) | (info[15] << 16) |
                           (info[16] << 8) | info[17];
    std::copy(info + 18, info + 34, stream.md5.begin());
    if (stream.sample_rate == 0 || stream.bits_per_sample < 4)
        return Result<FlacStreamInfo>::failure("the FLAC stream information is damaged");
    // Must follow the STREAMINFO read directly, as the walk expects the next block's header at the
    // current position.
    stream.channel_mask = comment_channel_mask(file, block[0]);
    return stream;
}
