/*
 * Recognises a RIFF/WAVE file by its first 12 bytes and steps through its chunks. The walk does no
 * file access of its own: the caller's read function supplies each header, and its visit function
 * says how long the body is, which fixes where the next header lies.
 */
#include "common/riff_chunks.h"

#include <limits>

#include "common/little_endian.h"

namespace {

std::string four_characters(const unsigned char* bytes) {
    return {reinterpret_cast<const char*>(bytes), 4};
}

}  // namespace

std::optional<RiffForm> riff_wave_form(std::span<const unsigned char> head) {
    if (head.size() < 12 || four_characters(head.data() + 8) != "WAVE") return std::nullopt;
    const std::string form = four_characters(head.data());
    if (form == "RIFF") return RiffForm::riff;
    if (form == "RF64" || form == "BW64") return RiffForm::wide;
    return std::nullopt;
}

long long riff_chunk_end(const RiffChunk& chunk, long long size) {
    return chunk.at + 8 + size + (size & 1);
}

void walk_riff_chunks(long long file_size, const RiffReader& read, const RiffVisitor& visit) {
    for (long long at = 12; at + 8 <= file_size;) {
        unsigned char header[8];
        if (!read(at, header)) return;
        const RiffChunk chunk{four_characters(header), le32(header + 4), at};
        // The visitor's answer, not the header's size, moves the walk on, so a visitor can put in
        // the 64-bit size where the header holds only a marker.
        const std::optional<long long> size = visit(chunk);
        // Past the end, the next offset could even overflow.
        if (!size || *size >= file_size - (at + 8)) return;
        // A 5-byte body in the chunk at 12 ends at 12 + 8 + 5 + 1 = 26, the pad byte included.
        at = riff_chunk_end(chunk, *size);
    }
}

std::optional<long long> ds64_data_size(std::span<const unsigned char, 16> body) {
    const std::uint64_t size = le64(body.data() + 8);
    // No file holds more than a signed 64-bit offset reaches.
    if (size > static_cast<std::uint64_t>(std::numeric_limits<long long>::max()))
        return std::nullopt;
    return static_cast<long long>(size);
}
