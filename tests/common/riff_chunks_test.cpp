/*
 * Checks how a RIFF/WAVE file is recognised and how its chunks are walked, on small files built in
 * memory as strings. The builders put together headers and chunks byte by byte, and walk() runs
 * the real walker over the result through a bounds-checked reader, recording what it visits.
 * Expected offsets are therefore plain sums: 12 bytes of file header, then 8 bytes of header per
 * chunk plus its body and padding. The later tests cover sizes that lie, walks cut short by the
 * visitor, and 64-bit sizes kept in ds64.
 */
#include "common/riff_chunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

// Lowest byte first, whatever the host's byte order: 1000 becomes E8 03 00 00.
std::string le32_bytes(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    return bytes;
}

std::string le64_bytes(std::uint64_t value) {
    return le32_bytes(static_cast<std::uint32_t>(value)) +
           le32_bytes(static_cast<std::uint32_t>(value >> 32));
}

// The size is passed apart from the body so that a test can state a false one. No pad byte is
// added, so callers with an odd-sized body append it themselves.
std::string chunk(const std::string& id, std::uint32_t size, const std::string& body) {
    return id + le32_bytes(size) + body;
}

// The size field counts the four bytes of "WAVE" and the chunks, but not the form and the field
// itself.
std::string wave(const std::string& form, const std::string& chunks) {
    return form + le32_bytes(static_cast<std::uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

// A chunk as it was visited; `at` is the offset of its 8-byte header, not of its body.
struct Visited {
    std::string id;
    std::uint32_t size;
    long long at;
    bool operator==(const Visited&) const = default;
};

// Walks the bytes, answering each chunk's size as stored, or `size_of` where it gives one.
std::vector<Visited> walk(
    const std::string& file,
    const std::function<std::optional<long long>(const RiffChunk&)>& size_of = nullptr) {
    std::vector<Visited> visited;
    const RiffReader read = [&file](long long offset, std::span<unsigned char> into) {
        // Refuses a read that does not fit entirely in the file, and copies nothing in that case.
        if (offset < 0 ||
            offset + static_cast<long long>(into.size()) > static_cast<long long>(file.size()))
            return false;
        std::copy_n(file.begin() + offset, into.size(), into.begin());
        return true;
    };
    walk_riff_chunks(static_cast<long long>(file.size()), read,
                     [&](const RiffChunk& chunk) -> std::optional<long long> {
                         // Recorded before the answer is given, so the chunk at which the walk
                         // ends is in the list as well.
                         visited.push_back({chunk.id, chunk.size, chunk.at});
                         return size_of ? size_of(chunk) : chunk.size;
                     });
    return visited;
}

// A view that owns nothing: a temporary string passed in lives only to the end of the full
// expression, so the result must not be kept beyond it.
std::span<const unsigned char> bytes(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(RiffChunks, TheFormIsToldByItsFirstTwelveBytes) {
    EXPECT_EQ(riff_wave_form(bytes(wave("RIFF", ""))), RiffForm::riff);
    EXPECT_EQ(riff_wave_form(bytes(wave("RF64", ""))), RiffForm::wide);
    EXPECT_EQ(riff_wave_form(bytes(wave("BW64", ""))), RiffForm::wide);
    // In turn: another form, a RIFF that is not WAVE, a header one byte short, and no bytes at
    // all.
    for (const std::string& other : {wave("RIFX", ""), "RIFF" + le32_bytes(4) + "AVI ",
                                     wave("RIFF", "").substr(0, 11), std::string()})
        EXPECT_FALSE(riff_wave_form(bytes(other)));
}

// An odd-sized chunk is followed by its pad byte; the next chunk begins after it.
TEST(RiffChunks, AnOddSizedChunkIsFollowedByItsPadByte) {
    const std::string file =
        wave("RIFF", chunk("fmt ", 16, std::string(16, '\1')) +
                         chunk("odd ", 3, "abc" + std::string(1, '\0')) + chunk("data", 4, "1234"));
    // fmt ends at 12 + 8 + 16 = 36; the odd chunk ends at 36 + 8 + 3 = 47, and its pad byte moves
    // data to 48.
    const std::vector<Visited> expected = {{"fmt ", 16, 12}, {"odd ", 3, 36}, {"data", 4, 48}};
    EXPECT_EQ(walk(file), expected);
}

// A chunk that claims more than the file holds is the last one visited, however large its
// size; so is one that ends the file exactly, and a few bytes after it are no chunk.
TEST(RiffChunks, AChunkRunningPastTheEndIsTheLast) {
    // LIST claims to reach 36 + 8 + 1000 = 1044 in a file of 57 bytes, so the data chunk behind it
    // is not visited.
    const std::string past = wave("RIFF", chunk("fmt ", 16, std::string(16, '\1')) +
                                              chunk("LIST", 1000, "short") + chunk("data", 0, ""));
    EXPECT_EQ(walk(past), (std::vector<Visited>{{"fmt ", 16, 12}, {"LIST", 1000, 36}}));
    // With the largest possible answer for fmt, adding the offset and header must not overflow
    // into a position back inside the file.
    EXPECT_EQ(
        walk(past, [](const RiffChunk&) { return std::numeric_limits<long long>::max(); }).size(),
        1u);
    // The data chunk ends at 22, and the four bytes left are too few for a chunk header.
    const std::string tail = wave("RIFF", chunk("data", 2, "ab")) + "junk";
    EXPECT_EQ(walk(tail), (std::vector<Visited>{{"data", 2, 12}}));
}

TEST(RiffChunks, AVisitEndsTheWalkByAnsweringNone) {
    const std::string file =
        wave("RIFF", chunk("fmt ", 16, std::string(16, '\1')) + chunk("data", 4, "1234"));
    EXPECT_EQ(walk(file, [](const RiffChunk&) { return std::nullopt; }).size(), 1u);
    EXPECT_TRUE(walk(wave("RIFF", "")).empty());
}

// RF64 keeps the data chunk's size in ds64; the walk steps over the audio by the size the visit
// answers, to the chunk after it.
TEST(RiffChunks, Rf64DataSizeComesFromDs64) {
    // Three 64-bit fields: the RIFF size, the data size (6) and the sample count (3).
    const std::string ds64_body = le64_bytes(0) + le64_bytes(6) + le64_bytes(3);
    const std::string file =
        wave("RF64", chunk("ds64", 24, ds64_body) + chunk("data", kRiffSizeNotSet, "abcdef") +
                         chunk("id3 ", 1, "x" + std::string(1, '\0')));
    std::optional<long long> data_size;
    const std::vector<Visited> visited = walk(file, [&](const RiffChunk& chunk) {
        // Skips the chunk's 8-byte header and takes the first two fields. ds64 comes before data,
        // so the size is known when the data chunk asks for it.
        if (chunk.id == "ds64")
            data_size = ds64_data_size(bytes(file.substr(chunk.at + 8, 16)).first<16>());
        if (chunk.id == "data" && chunk.size == kRiffSizeNotSet) return data_size;
        return std::optional<long long>(chunk.size);
    });
    EXPECT_EQ(data_size, 6);
    // ds64 ends at 12 + 8 + 24 = 44 and data at 44 + 8 + 6 = 58, where stepping by the stored
    // placeholder would have run past the end.
    const std::vector<Visited> expected = {
        {"ds64", 24, 12}, {"data", kRiffSizeNotSet, 44}, {"id3 ", 1, 58}};
    EXPECT_EQ(visited, expected);
    const RiffChunk id3{"id3 ", 1, 58};
    // The end includes the pad byte: 58 + 8 + 1 + 1 = 68, the file's length.
    EXPECT_EQ(riff_chunk_end(id3, 1), static_cast<long long>(file.size()));
}

TEST(RiffChunks, ADs64SizePastWhatAFileHoldsIsNone) {
    EXPECT_EQ(ds64_data_size(bytes(le64_bytes(1) + le64_bytes(1ULL << 40)).first<16>()), 1LL << 40);
    // 2^63 is one more than a signed 64-bit offset can hold, so it must give none rather than a
    // negative size.
    EXPECT_FALSE(ds64_data_size(bytes(le64_bytes(0) + le64_bytes(1ULL << 63)).first<16>()));
}

}  // namespace
