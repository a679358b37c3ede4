#include "flac_stream_info.h"

#include <algorithm>
#include <fstream>

#include "common/text_util.h"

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
    stream.sample_rate = (info[10] << 12) | (info[11] << 4) | (info[12] >> 4);
    stream.channels = ((info[12] >> 1) & 0x7) + 1;
    stream.bits_per_sample = (((info[12] & 0x1) << 4) | (info[13] >> 4)) + 1;
    stream.total_samples = (static_cast<long long>(info[13] & 0xF) << 32) |
                           (static_cast<long long>(info[14]) << 24) | (info[15] << 16) |
                           (info[16] << 8) | info[17];
    std::copy(info + 18, info + 34, stream.md5.begin());
    if (stream.sample_rate == 0 || stream.bits_per_sample < 4)
        return Result<FlacStreamInfo>::failure("the FLAC stream information is damaged");
    return stream;
}
