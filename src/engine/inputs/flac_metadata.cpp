/*
 * Walks a FLAC file's metadata blocks from the front and cuts a comment block's body into its
 * separate comments. The first function yields blocks whose bodies are filled only for the
 * requested types, and such a body is what the second one takes. Both treat a cut as the end of
 * the data and return what came before it.
 */
#include "inputs/flac_metadata.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>

#include "common/little_endian.h"
#include "common/text_util.h"

Result<std::vector<FlacMetadataBlock>> read_flac_metadata(const std::string& path,
                                                          std::initializer_list<int> wanted) {
    using Blocks = Result<std::vector<FlacMetadataBlock>>;
    std::ifstream file(path, std::ios::binary);
    if (!file) return Blocks::failure("cannot open the file: " + last_system_error());
    unsigned char head[10];
    if (!file.read(reinterpret_cast<char*>(head), 4)) return Blocks::failure("not a FLAC file");
    if (std::string(reinterpret_cast<char*>(head), 3) == "ID3" &&
        file.read(reinterpret_cast<char*>(head + 4), 6)) {
        // The tag's size is four 7-bit bytes, after the 10-byte header.
        const long long size = (head[6] << 21) | (head[7] << 14) | (head[8] << 7) | head[9];
        // Size bytes 00 00 02 01 give 2 * 128 + 1 = 257, so the FLAC marker is looked for at
        // offset 267.
        file.seekg(10 + size);
        file.read(reinterpret_cast<char*>(head), 4);
    }
    if (!file || std::string(reinterpret_cast<char*>(head), 4) != "fLaC")
        return Blocks::failure("not a FLAC file");
    std::vector<FlacMetadataBlock> blocks;
    for (bool last = false; !last;) {
        unsigned char header[4];
        if (!file.read(reinterpret_cast<char*>(header), sizeof header)) break;
        // The top bit marks the last block and the low seven are its type: 0x84 is a closing block
        // of type 4.
        last = (header[0] & 0x80) != 0;
        const std::size_t length = (header[1] << 16) | (header[2] << 8) | header[3];
        FlacMetadataBlock block{header[0] & 0x7F, {}};
        if (std::find(wanted.begin(), wanted.end(), block.type) == wanted.end()) {
            file.seekg(static_cast<std::streamoff>(length), std::ios::cur);
        } else {
            block.body.resize(length);
            // Leaving before the push keeps a half-read body out of the result.
            if (!file.read(block.body.data(), static_cast<std::streamsize>(length))) break;
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// The views point into `body`, which must outlive them.
std::vector<std::string_view> vorbis_comments(std::string_view body) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
    std::size_t at = 0;
    const auto next_length = [&]() -> std::optional<std::size_t> {
        if (at + 4 > body.size()) return std::nullopt;
        const std::size_t length = le32(bytes + at);
        at += 4;
        // Compared by subtraction, as `at` is at most the size here and the difference cannot
        // wrap.
        if (length > body.size() - at) return std::nullopt;
        return length;
    };
    std::vector<std::string_view> comments;
    const auto vendor = next_length();
    if (!vendor) return comments;
    at += *vendor;
    if (at + 4 > body.size()) return comments;
    const std::uint32_t count = le32(bytes + at);
    at += 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto length = next_length();
        // A count larger than the body holds ends here, at the first length that does not fit.
        if (!length) break;
        comments.push_back(body.substr(at, *length));
        at += *length;
    }
    return comments;
}
