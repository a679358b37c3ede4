/*
 * Builds cover images in memory, so tests need no image files. A PNG is its signature and three
 * chunks, each framed by put_chunk with a length and a checksum. The pixel rows pass through
 * zlib_stored, which wraps them without compressing, so no compression library is needed. The GIF
 * is a fixed byte array.
 */
#include "support/images.h"

#include <algorithm>
#include <cstdint>

namespace fixtures {

namespace {

// PNG lengths and checksums, and the checksum that ends a zlib stream, are big-endian: 258 becomes
// 00 00 01 02.
void put_be32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The bit-reversed CRC-32 that PNG uses, worked bit by bit without a table.
std::uint32_t crc32_of(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    }
    return ~crc;
}

std::uint32_t adler32_of(const std::string& bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char byte : bytes) {
        // Reducing at each step keeps both sums below 65536, so they fit the two 16-bit halves of
        // the result.
        a = (a + static_cast<unsigned char>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string zlib_stored(const std::string& data) {
    std::string out = "\x78\x01";
    std::size_t at = 0;
    // The body runs once even for empty data, since a stream needs a final block.
    do {
        // A stored block's length has 16 bits: 70000 bytes become blocks of 65535 and 4465.
        const std::size_t size = std::min<std::size_t>(65535, data.size() - at);
        const bool last = at + size == data.size();
        out.push_back(static_cast<char>(last ? 1 : 0));
        const auto length = static_cast<std::uint16_t>(size);
        const auto inverse = static_cast<std::uint16_t>(~length);
        for (const std::uint16_t half : {length, inverse}) {
            out.push_back(static_cast<char>(half & 0xFF));
            out.push_back(static_cast<char>(half >> 8));
        }
        out.append(data, at, size);
        at += size;
    } while (at < data.size());
    put_be32(out, adler32_of(data));
    return out;
}

// The length counts the body alone, while the checksum covers the kind as well.
void put_chunk(std::string& png, const std::string& kind, const std::string& body) {
    put_be32(png, static_cast<std::uint32_t>(body.size()));
    png += kind + body;
    put_be32(png, crc32_of(kind + body));
}

}  // namespace

std::string png_image(int width, int height) {
    std::string header;
    put_be32(header, static_cast<std::uint32_t>(width));
    put_be32(header, static_cast<std::uint32_t>(height));
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, no interlace
    std::string rows;
    rows.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
    std::uint32_t state = 7;
    for (int y = 0; y < height; ++y) {
        rows.push_back('\0');  // no filter
        for (int x = 0; x < 3 * width; ++x) {
            state = state * 1664525U + 1013904223U;
            rows.push_back(static_cast<char>(state >> 24));
        }
    }
    std::string png = "\x89PNG\r\n\x1a\n";
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", zlib_stored(rows));
    put_chunk(png, "IEND", "");
    return png;
}

std::string gif_image() {
    static const unsigned char bytes[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xff, 0xff,
        0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace fixtures
