#pragma once

// Numbers stored least significant byte first, as RIFF chunks and Vorbis comments hold them.

#include <cstdint>

inline std::uint16_t le16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline std::uint32_t le32(const unsigned char* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

inline std::uint64_t le64(const unsigned char* bytes) {
    return le32(bytes) | (static_cast<std::uint64_t>(le32(bytes + 4)) << 32);
}
