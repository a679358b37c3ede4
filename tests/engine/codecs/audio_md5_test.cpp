// The MD5 we compute of a signal is the one the reference encoder stores in FLAC's stream
// information: the samples as ffmpeg reads them from a WAV, hashed in uneven pieces as blocks
// arrive, against what metaflac shows for the same WAV encoded by flac. And the fingerprint
// verification takes of a signal tells samples apart.
#include "codecs/audio_md5.h"
#include "codecs/fingerprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <span>
#include <string>
#include <tuple>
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

// Hashed on the caller's thread or on one of its own.
class SampleDigestTest : public ::testing::TestWithParam<std::tuple<DigestCase, bool>> {};

TEST_P(SampleDigestTest, IsTheSignatureTheReferenceEncoderWrites) {
    const auto& [c, own_thread] = GetParam();
    fixtures::TempDir dir;
    const auto wav = fixtures::make_wav(dir.path(), "song.wav", 44100, c.channels, c.encoding, 0.3);
    const auto flac = fixtures::make_flac(wav, dir / "song.flac");
    const std::string expected =
        trim(fixtures::command_output({"metaflac", "--show-md5sum", flac.string()}));
    ASSERT_EQ(expected.size(), 32u) << expected;

    const std::vector<std::int32_t> samples = fixtures::decode_s32(wav);
    ASSERT_FALSE(samples.empty());
    AudioMd5 digest(c.bits, own_thread);
    const std::span<const std::int32_t> all(samples);
    std::string packed;
    // Pieces of no round size, so that the hash's own blocks are filled across calls.
    for (std::size_t at = 0, piece = 1; at < all.size(); at += piece, piece = piece * 3 + 7) {
        digest.add(all.subspan(at, std::min(piece, all.size() - at)));
        packed.append(reinterpret_cast<const char*>(digest.packed().data()),
                      digest.packed().size());
    }
    EXPECT_EQ(hex(digest.finish()), expected);
    // At whole bytes the packed samples are the WAV's data, which ends the file; 8-bit WAV holds
    // unsigned samples.
    if (c.bits > 8) {
        const std::string bytes = fixtures::read_bytes(wav);
        ASSERT_GE(bytes.size(), packed.size());
        EXPECT_TRUE(bytes.substr(bytes.size() - packed.size()) == packed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Depths, SampleDigestTest,
    ::testing::Combine(::testing::Values(DigestCase{"pcm8_mono", WavEncoding::pcm8, 8, 1},
                                         DigestCase{"pcm16", WavEncoding::pcm16, 16, 2},
                                         DigestCase{"pcm24", WavEncoding::pcm24, 24, 2},
                                         DigestCase{"pcm32_6ch", WavEncoding::pcm32, 32, 6}),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_own_thread" : "_callers_thread");
    });

// The fingerprint verification compares: the same for the same samples however they are cut
// into pieces, different for one sample changed in the bits compared, blind below them.
TEST(SampleFingerprinter, TellsSamplesApartInTheBitsCompared) {
    std::vector<std::int32_t> samples(10007);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int32_t>((i * 7919) << 8);
    const auto print_of = [](std::span<const std::int32_t> all, std::size_t piece) {
        SampleFingerprinter hash(24);
        for (std::size_t at = 0; at < all.size(); at += piece)
            hash.add(all.subspan(at, std::min(piece, all.size() - at)));
        return hash.fingerprint();
    };
    const SampleFingerprint whole = print_of(samples, samples.size());
    EXPECT_EQ(print_of(samples, 3), whole);
    EXPECT_EQ(print_of(samples, 4097), whole);

    for (const std::size_t at : {std::size_t{0}, std::size_t{5001}, samples.size() - 1}) {
        std::vector<std::int32_t> changed = samples;
        changed[at] ^= 1 << 8;  // the lowest bit of 24
        EXPECT_NE(print_of(changed, 1000), whole) << "sample " << at;
        changed = samples;
        changed[at] ^= 0xFF;  // below the 24 bits
        EXPECT_EQ(print_of(changed, 1000), whole) << "sample " << at;
    }
    std::vector<std::int32_t> swapped = samples;
    std::swap(swapped[10], swapped[11]);
    EXPECT_NE(print_of(swapped, 1000), whole);
    EXPECT_NE(print_of(std::span(samples).first(samples.size() - 1), 1000), whole);
}

}  // namespace
