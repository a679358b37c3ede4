#include "inputs/wav_header.h"

#include <fstream>
#include <limits>

#include "common/text_util.h"

namespace {

std::uint32_t le32(const unsigned char* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}
std::uint64_t le64(const unsigned char* bytes) {
    return le32(bytes) | (static_cast<std::uint64_t>(le32(bytes + 4)) << 32);
}
int le16(const unsigned char* bytes) {
    return bytes[0] | (bytes[1] << 8);
}

constexpr int kExtensible = 0xFFFE;
constexpr std::uint32_t kSizeNotSet = 0xFFFFFFFF;

// RF64 and BW64 put the data chunk's 64-bit size into the "ds64" chunk that comes first:
// RIFF size, data size and sample count, 8 bytes each.
std::optional<std::uint64_t> ds64_data_size(std::ifstream& file, std::uint32_t chunk_size) {
    unsigned char sizes[16];
    if (chunk_size < sizeof sizes || !file.read(reinterpret_cast<char*>(sizes), sizeof sizes))
        return std::nullopt;
    const std::uint64_t data_size = le64(sizes + 8);
    // No file holds more than a signed 64-bit offset reaches.
    if (data_size > static_cast<std::uint64_t>(std::numeric_limits<long long>::max()))
        return std::nullopt;
    return data_size;
}

}  // namespace

Result<WavHeader> read_wav_header(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return Result<WavHeader>::failure("cannot open the file: " + last_system_error());
    const auto file_size = static_cast<long long>(file.tellg());
    file.seekg(0);
    unsigned char head[12];
    if (!file.read(reinterpret_cast<char*>(head), sizeof head))
        return Result<WavHeader>::failure(kNotRiffWave);
    const std::string form(reinterpret_cast<char*>(head), 4);
    const bool wide = form == "RF64" || form == "BW64";
    if ((form != "RIFF" && !wide) || std::string(reinterpret_cast<char*>(head + 8), 4) != "WAVE")
        return Result<WavHeader>::failure(kNotRiffWave);

    WavHeader header;
    bool have_format = false;
    std::optional<std::uint64_t> wide_data_size;
    std::optional<long long> data_bytes;
    long long at = 12;
    while (!(have_format && data_bytes) && at + 8 <= file_size) {
        unsigned char chunk[8];
        file.seekg(at);
        if (!file.read(reinterpret_cast<char*>(chunk), sizeof chunk)) break;
        const std::string id(reinterpret_cast<char*>(chunk), 4);
        const std::uint32_t size = le32(chunk + 4);
        const long long body = at + 8;
        long long declared = size;
        if (id == "ds64" && wide) {
            wide_data_size = ds64_data_size(file, size);
            if (!wide_data_size) return Result<WavHeader>::failure("the ds64 chunk is damaged");
        } else if (id == "fmt ") {
            unsigned char fmt[40] = {};
            if (size < 16 ||
                !file.read(reinterpret_cast<char*>(fmt), std::min<std::uint32_t>(size, 40)))
                return Result<WavHeader>::failure("the format chunk is damaged");
            header.format_tag = le16(fmt);
            header.channels = le16(fmt + 2);
            header.sample_rate = static_cast<int>(le32(fmt + 4));
            header.block_align = le16(fmt + 12);
            header.bits_per_sample = le16(fmt + 14);
            if (header.format_tag == kExtensible && size >= 40) {
                header.channel_mask = le32(fmt + 20);
                header.format_tag = le16(fmt + 24);  // the first bytes of the sub-format GUID
            }
            have_format = true;
        } else if (id == "data") {
            const long long available = file_size - body;
            if (size == kSizeNotSet && wide) {
                if (!wide_data_size)
                    return Result<WavHeader>::failure("the file has no ds64 chunk for its size");
                declared = static_cast<long long>(*wide_data_size);
            }
            if (size == kSizeNotSet && !wide) {
                data_bytes = available;
                break;
            }
            data_bytes = std::min(declared, available);
            if (declared > available)
                header.damage = "the file ends before its last frame (" +
                                std::to_string(available) + " of " + std::to_string(declared) +
                                " bytes of audio)";
        }
        if (declared >= file_size - body) break;  // no chunk can follow
        at = body + declared + (declared & 1);    // chunks are padded to an even length
    }
    if (!have_format) return Result<WavHeader>::failure("the file has no format chunk");
    if (!data_bytes) return Result<WavHeader>::failure("the file has no audio data chunk");
    if (header.channels <= 0 || header.block_align <= 0 || header.sample_rate <= 0)
        return Result<WavHeader>::failure("the format chunk is damaged");
    header.frames = *data_bytes / header.block_align;
    return header;
}
