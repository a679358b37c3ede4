#pragma once

// The byte-level edits that let FLAC frames encoded apart be joined into one stream: a frame's
// number rewritten with both of its checksums, and the stream information's totals filled in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Appends frame (one whole frame of a fixed-blocksize stream) to out as frame `number`: the
// header's coded number replaced, its CRC-8 and the frame's CRC-16 computed again. False when
// frame is not such a frame.
bool append_renumbered_frame(std::vector<unsigned char>& out, std::span<const unsigned char> frame,
                             std::uint32_t number);

// The length, CRC-8 included, of the frame header bytes begin with: a sync code, codes that are
// not reserved, a coded number and a CRC-8 that matches. None where they do not begin one, or
// stop short of its end.
std::optional<std::size_t> frame_header_length(std::span<const unsigned char> bytes);

// What libFLAC writes over the stream information once the stream has ended.
struct StreamTotals {
    std::uint32_t min_frame_bytes = 0;
    std::uint32_t max_frame_bytes = 0;
    std::uint64_t samples = 0;  // per channel
    std::array<unsigned char, 16> md5{};
};

// Fills totals into the 34 bytes of a STREAMINFO block's body.
void set_stream_totals(std::span<unsigned char, 34> stream_info, const StreamTotals& totals);
