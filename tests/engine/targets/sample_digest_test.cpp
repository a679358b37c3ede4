// The MD5 we compute of a signal is the one the reference encoder stores in FLAC's stream
// information: the samples as ffmpeg reads them from a WAV, hashed in uneven pieces as blocks
// arrive, against what metaflac shows for the same WAV encoded by flac.
#include "codecs/sample_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "common/text_util.h"
#include "support/fixtures.h"

namespace {

using fixtures::WavEncoding;

struct DigestCase {
    const char* name;
    WavEncoding encoding;
    int bits;
    int channels;
    friend std::ostream& operator<<(std::ostream& out, const DigestCase& c) {
        return out << c.name;
    }
};

std::string hex(const std::array<unsigned char, 16>& digest) {
    std::string text;
    for (const unsigned char byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

class SampleDigestTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(SampleDigestTest, IsTheSignatureTheReferenceEncoderWrites) {
    const DigestCase& c = GetParam();
    fixtures::TempDir dir;
    const auto wav = fixtures::make_wav(dir.path(), "song.wav", 44100, c.channels, c.encoding, 0.3);
    const auto flac = fixtures::make_flac(wav, dir / "song.flac");
    const std::string expected =
        trim(fixtures::command_output({"metaflac", "--show-md5sum", flac.string()}));
    ASSERT_EQ(expected.size(), 32u) << expected;

    const std::vector<std::int32_t> samples = fixtures::decode_s32(wav);
    ASSERT_FALSE(samples.empty());
    SampleDigest digest(c.bits);
    const std::span<const std::int32_t> all(samples);
    // Pieces of no round size, so that the hash's own blocks are filled across calls.
    for (std::size_t at = 0, piece = 1; at < all.size(); at += piece, piece = piece * 3 + 7)
        digest.add(all.subspan(at, std::min(piece, all.size() - at)));
    EXPECT_EQ(hex(digest.finish()), expected);
}

INSTANTIATE_TEST_SUITE_P(Depths, SampleDigestTest,
                         ::testing::Values(DigestCase{"pcm8_mono", WavEncoding::pcm8, 8, 1},
                                           DigestCase{"pcm16", WavEncoding::pcm16, 16, 2},
                                           DigestCase{"pcm24", WavEncoding::pcm24, 24, 2},
                                           DigestCase{"pcm32_6ch", WavEncoding::pcm32, 32, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
