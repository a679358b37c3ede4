#include "codecs/flac/flac_frames.h"

#include <cstddef>

namespace {

// FLAC's checksums: CRC-8 with polynomial 0x07 over the header, CRC-16 with 0x8005 over the
// whole frame, both most significant bit first and starting from zero.
constexpr std::array<std::uint8_t, 256> crc8_table() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1;
        table[i] = static_cast<std::uint8_t>(crc);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> crc16_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1;
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr auto kCrc8 = crc8_table();
constexpr auto kCrc16 = crc16_table();

std::uint8_t crc8(std::span<const unsigned char> bytes) {
    std::uint8_t crc = 0;
    for (const unsigned char byte : bytes) crc = kCrc8[crc ^ byte];
    return crc;
}

std::uint16_t crc16(std::span<const unsigned char> bytes) {
    unsigned crc = 0;
    for (const unsigned char byte : bytes)
        crc = ((crc << 8) ^ kCrc16[((crc >> 8) ^ byte) & 0xff]) & 0xffff;
    return static_cast<std::uint16_t>(crc);
}

// The length of the coded number that starts with `lead`: FLAC codes it as UTF-8 is coded.
std::size_t coded_number_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    for (std::size_t length = 2; length <= 7; ++length)
        if ((lead & (0xff00 >> (length + 1)) & 0xff) == ((0xff00 >> length) & 0xff)) return length;
    return 0;
}

void append_coded_number(std::vector<unsigned char>& out, std::uint32_t number) {
    if (number < 0x80) {
        out.push_back(static_cast<unsigned char>(number));
        return;
    }
    std::size_t length = 2;
    while (length < 6 && number >= (1u << (5 * length + 1))) ++length;
    const unsigned lead_bits = 7 - static_cast<unsigned>(length);
    out.push_back(static_cast<unsigned char>(
        ((0xff00u >> length) & 0xff) | (number >> (6 * (length - 1)) & ((1u << lead_bits) - 1))));
    for (std::size_t i = length - 1; i-- > 0;)
        out.push_back(static_cast<unsigned char>(0x80 | ((number >> (6 * i)) & 0x3f)));
}

// The header bytes after the coded number, before the CRC-8: the block size and sample rate
// where their codes say they follow.
std::size_t header_tail_length(unsigned char sizes_and_rate) {
    const unsigned size_code = sizes_and_rate >> 4;
    const unsigned rate_code = sizes_and_rate & 0x0f;
    const std::size_t size_bytes = size_code == 6 ? 1 : size_code == 7 ? 2 : 0;
    const std::size_t rate_bytes = rate_code == 12                        ? 1
                                   : (rate_code == 13 || rate_code == 14) ? 2
                                                                          : 0;
    return size_bytes + rate_bytes;
}

}  // namespace

bool append_renumbered_frame(std::vector<unsigned char>& out, std::span<const unsigned char> frame,
                             std::uint32_t number) {
    // Sync code with the fixed-blocksize flag, then two bytes of codes and the coded number.
    if (frame.size() < 8 || frame[0] != 0xff || frame[1] != 0xf8) return false;
    const std::size_t number_length = coded_number_length(frame[4]);
    if (number_length == 0) return false;
    const std::size_t tail = header_tail_length(frame[2]);
    const std::size_t old_header = 4 + number_length + tail;  // without the CRC-8
    if (frame.size() < old_header + 1 + 2) return false;

    const std::size_t start = out.size();
    out.insert(out.end(), frame.begin(), frame.begin() + 4);
    append_coded_number(out, number);
    const std::span<const unsigned char> header_tail = frame.subspan(4 + number_length, tail);
    out.insert(out.end(), header_tail.begin(), header_tail.end());
    out.push_back(crc8({out.data() + start, out.size() - start}));
    // The subframes and padding, between the CRC-8 and the CRC-16.
    const std::span<const unsigned char> body =
        frame.subspan(old_header + 1, frame.size() - old_header - 1 - 2);
    out.insert(out.end(), body.begin(), body.end());
    const std::uint16_t sum = crc16({out.data() + start, out.size() - start});
    out.push_back(static_cast<unsigned char>(sum >> 8));
    out.push_back(static_cast<unsigned char>(sum & 0xff));
    return true;
}

std::optional<std::size_t> frame_header_length(std::span<const unsigned char> bytes) {
    // The sync code with either blocking strategy; then a block size code, a rate code that is
    // not the invalid 15, a channel assignment up to 10, a depth code other than 3 and a zero
    // reserved bit.
    if (bytes.size() < 6 || bytes[0] != 0xff || (bytes[1] & 0xfe) != 0xf8) return std::nullopt;
    if ((bytes[2] >> 4) == 0 || (bytes[2] & 0x0f) == 0x0f) return std::nullopt;
    if ((bytes[3] >> 4) > 10 || ((bytes[3] >> 1) & 0x07) == 3 || (bytes[3] & 1) != 0)
        return std::nullopt;
    const std::size_t number_length = coded_number_length(bytes[4]);
    if (number_length == 0) return std::nullopt;
    const std::size_t length = 4 + number_length + header_tail_length(bytes[2]);
    if (bytes.size() < length + 1 || crc8(bytes.first(length)) != bytes[length])
        return std::nullopt;
    return length + 1;
}

void set_stream_totals(std::span<unsigned char, 34> info, const StreamTotals& totals) {
    const auto put24 = [&](std::size_t at, std::uint32_t value) {
        info[at] = static_cast<unsigned char>(value >> 16);
        info[at + 1] = static_cast<unsigned char>(value >> 8);
        info[at + 2] = static_cast<unsigned char>(value);
    };
    put24(4, totals.min_frame_bytes);
    put24(7, totals.max_frame_bytes);
    // 36 bits of total samples: the low four bits of byte 13, then four whole bytes.
    info[13] = static_cast<unsigned char>((info[13] & 0xf0) | ((totals.samples >> 32) & 0x0f));
    for (std::size_t i = 0; i < 4; ++i)
        info[14 + i] = static_cast<unsigned char>(totals.samples >> (8 * (3 - i)));
    for (std::size_t i = 0; i < 16; ++i) info[18 + i] = totals.md5[i];
}
