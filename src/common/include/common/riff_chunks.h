#pragma once

// A RIFF/WAVE file chunk by chunk, for the header reader and the tag code alike: each reads the
// bytes its own way and hands the walk a function for it. RF64 and BW64, the forms for audio past
// 4 GiB, keep the data chunk's true size in a "ds64" chunk at the front.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

// RIFF, or RF64 and BW64, whose 32-bit sizes may stand for the 64-bit ones in ds64.
enum class RiffForm { riff, wide };

// The form of a file that begins with these bytes ("RIFF", "RF64" or "BW64", a size, "WAVE");
// none for any other file or fewer than 12 bytes.
std::optional<RiffForm> riff_wave_form(std::span<const unsigned char> head);

// A size a writer never came back to set: "to the end of the file" in RIFF; in RF64 and BW64
// "the size in ds64".
inline constexpr std::uint32_t kRiffSizeNotSet = 0xFFFFFFFF;

// One chunk's header: its body follows at `at` + 8.
struct RiffChunk {
    std::string id;          // "fmt ", "data", "ds64", "id3 "
    std::uint32_t size = 0;  // as the header says
    long long at = 0;        // where the header begins
};

// Where a chunk whose body takes `size` bytes ends: bodies of odd size are followed by a pad
// byte, so that every chunk begins at an even offset.
long long riff_chunk_end(const RiffChunk& chunk, long long size);

// Fills `into` with the file's bytes at `offset`; false where the file ends first or cannot be
// read.
using RiffReader = std::function<bool(long long offset, std::span<unsigned char> into)>;

// Answers how many bytes the chunk's body takes (its size, or the true size where the header
// does not give it), or none to end the walk there.
using RiffVisitor = std::function<std::optional<long long>(const RiffChunk& chunk)>;

// Visits the chunks of a file of `file_size` bytes in order, from the one after the 12-byte form
// header, until a visit answers none, a body reaches the end of the file (no chunk can follow
// it), or no further header fits or can be read.
void walk_riff_chunks(long long file_size, const RiffReader& read, const RiffVisitor& visit);

// The data chunk's size in the first 16 bytes of a ds64 chunk's body (the RIFF size, then the
// data size); none where it passes what a file can hold.
std::optional<long long> ds64_data_size(std::span<const unsigned char, 16> body);
