// Verification decodes each finished output again and compares it with its source. The faults
// are put into the written output through the driver's hook, between writing and verifying.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "availability.h"
#include "engine/conversion_log.h"
#include "plan/plan_conversion.h"
#include "run/convert_one.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;
using Damage = std::function<void(const fs::path&)>;

ConversionResult convert_verified(const fs::path& input, FormatType format, const fs::path& out,
                                  const Damage& damage = {}) {
    BatchNames names;
    ConversionOptions options;
    options.verify = true;
    PlannedConversion plan = plan_conversion({input.string(), inspect_stream(input.string())},
                                             format, out.string(), options, names);
    EXPECT_TRUE(plan.output) << plan.result.reason.value_or("");
    if (plan.output) convert_and_commit(plan, RunControl{}, ConversionHooks{damage});
    return plan.result;
}

// The offset of a WAV file's sample data.
std::size_t data_offset(const std::string& bytes) {
    const std::size_t at = bytes.find("data", 12);
    EXPECT_NE(at, std::string::npos);
    return at + 8;
}

// Twelve bytes a third into the data inverted: whole samples of 16, 24 or 32 bits.
void flip_a_sample(const fs::path& wav) {
    std::string bytes = fixtures::read_bytes(wav);
    const std::size_t start = data_offset(bytes);
    const std::size_t at = start + (bytes.size() - start) / 3 / 12 * 12;
    for (std::size_t i = at; i < at + 12; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0xFF);
    fixtures::write_bytes(wav, bytes);
}

// The loudest 16-bit sample turned into its opposite, as an overflow in the quantiser would.
void wrap_the_loudest_sample(const fs::path& wav) {
    std::string bytes = fixtures::read_bytes(wav);
    std::size_t loudest = data_offset(bytes);
    std::int16_t peak = 0;
    for (std::size_t at = loudest; at + 2 <= bytes.size(); at += 2) {
        std::int16_t sample;
        std::memcpy(&sample, bytes.data() + at, 2);
        if (sample > peak) {
            peak = sample;
            loudest = at;
        }
    }
    const auto wrapped = static_cast<std::int16_t>(-peak);
    std::memcpy(bytes.data() + loudest, &wrapped, 2);
    fixtures::write_bytes(wav, bytes);
}

// The STREAMINFO signature of a FLAC file (right after "fLaC" and the block header) changed.
void change_the_md5(const fs::path& flac) {
    std::string bytes = fixtures::read_bytes(flac);
    ASSERT_EQ(bytes.substr(0, 4), "fLaC");
    bytes[4 + 4 + 18] = static_cast<char>(bytes[4 + 4 + 18] ^ 0xFF);
    fixtures::write_bytes(flac, bytes);
}

// A whole, valid file of the same form in its place, holding quieter audio. (The output is
// still under its temporary name, which says nothing of its form.)
Damage replace_with_quieter(const fs::path& folder, FormatType format) {
    return [folder, format](const fs::path& output) {
        const fs::path wav = folder / "quieter.wav";
        fixtures::write_wav(wav, 44100, 2, fixtures::WavEncoding::pcm24,
                            fixtures::sine(44100, 2, 0.5, 1000.0, 0.4));
        const fs::path quieter = format == FormatType::flac
                                     ? fixtures::make_flac(wav, folder / "quieter.flac")
                                     : fixtures::make_alac(wav, folder / "quieter.m4a");
        fixtures::write_bytes(output, fixtures::read_bytes(quieter));
    };
}

struct VerifyCase {
    const char* name;
    const char* source;  // "wav" (44.1 kHz, 24 bits, stereo), or "flac" or "alac" made from it
    FormatType format;
    const char* damage;  // "none", "replace", "flip", "md5", "cut", "wrap"
    const char* expected;
};

class Verification : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(Verification, CatchesWhatWasDamagedAfterWriting) {
    const VerifyCase& c = GetParam();
    if (c.format == FormatType::cd_wav && !CD_WAV_AVAILABLE)
        GTEST_SKIP() << "no CD WAV conversion in this build";
    TempDir dir;
    const fs::path wav = dir / "song.wav";
    fixtures::write_wav(wav, c.format == FormatType::cd_wav ? 48000 : 44100, 2,
                        fixtures::WavEncoding::pcm24, fixtures::sine(48000, 2, 0.5, 1000.0, 0.99));
    fs::path input = wav;
    if (std::string(c.source) == "flac") input = fixtures::make_flac(wav, dir / "song.flac");
    if (std::string(c.source) == "alac") input = fixtures::make_alac(wav, dir / "song.m4a");
    const std::string before = fixtures::read_bytes(input);
    fs::create_directory(dir / "out");

    const std::string damage = c.damage;
    Damage hook;
    if (damage == "replace") hook = replace_with_quieter(dir.path(), c.format);
    if (damage == "flip") hook = flip_a_sample;
    if (damage == "md5") hook = change_the_md5;
    if (damage == "wrap") hook = wrap_the_loudest_sample;
    if (damage == "cut")
        hook = [](const fs::path& output) { fs::resize_file(output, fs::file_size(output) / 2); };
    const ConversionResult result = convert_verified(input, c.format, dir / "out", hook);

    EXPECT_EQ(fixtures::read_bytes(input), before);
    const fs::path output = dir / "out" / result.output_file;
    if (damage == "none") {
        EXPECT_EQ(result.status, ConversionStatus::ok) << result.reason.value_or("");
        EXPECT_NE(std::find(result.notes.begin(), result.notes.end(), c.expected),
                  result.notes.end());
        EXPECT_TRUE(fs::exists(output));
        return;
    }
    EXPECT_EQ(result.status, ConversionStatus::failed);
    const std::string failure = failure_text(result);
    EXPECT_TRUE(failure.starts_with("Verification failed: ")) << failure;
    EXPECT_NE(failure.find(c.expected), std::string::npos) << failure;
    EXPECT_FALSE(fs::exists(output)) << "a failed output is removed";
    EXPECT_EQ(fs::directory_iterator(dir / "out"), fs::directory_iterator()) << "and its temporary";
}

INSTANTIATE_TEST_SUITE_P(
    EachFormat, Verification,
    ::testing::Values(
        VerifyCase{"wav_to_flac", "wav", FormatType::flac, "none", "Verified: identical audio"},
        VerifyCase{"flac_to_alac", "flac", FormatType::alac, "none", "Verified: identical audio"},
        VerifyCase{"flac_to_wav", "flac", FormatType::wav, "none", "Verified: identical audio"},
        VerifyCase{"wav_to_cd_wav", "wav", FormatType::cd_wav, "none",
                   "Verified: the source's length and channels, no sample wrapped"},
        VerifyCase{"other_flac", "wav", FormatType::flac, "replace", "frame "},
        VerifyCase{"other_alac", "flac", FormatType::alac, "replace", "frame "},
        VerifyCase{"flipped_wav", "flac", FormatType::wav, "flip", "frame "},
        VerifyCase{"alac_to_flac", "alac", FormatType::flac, "none", "Verified: identical audio"},
        VerifyCase{"alac_to_wav", "alac", FormatType::wav, "none", "Verified: identical audio"},
        VerifyCase{"flac_from_alac_replaced", "alac", FormatType::flac, "replace", "frame "},
        VerifyCase{"wav_from_alac_flipped", "alac", FormatType::wav, "flip", "frame "},
        VerifyCase{"wrong_md5", "wav", FormatType::flac, "md5", "MD5"},
        VerifyCase{"cut_flac", "wav", FormatType::flac, "cut", ""},
        VerifyCase{"cut_wav", "flac", FormatType::wav, "cut", ""},
        VerifyCase{"wrapped_cd_wav", "wav", FormatType::cd_wav, "wrap", "(wrapped around)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A FLAC output long enough to be read back in ranges where cores are free (they are, in a run of
// one file on a machine of more than one core) is still checked whole: a frame damaged past its
// middle, a changed signature and other samples of the same length each fail it.
struct RangedCase {
    const char* name;
    const char* damage;  // "none", "flip", "md5", "replace"
    const char* expected;
};

class VerificationInRanges : public ::testing::TestWithParam<RangedCase> {};

TEST_P(VerificationInRanges, CatchesWhatWasDamagedAfterWriting) {
    if (!SNDFILE_AVAILABLE) GTEST_SKIP() << "only libFLAC, built in with libsndfile, reads ranges";
    const RangedCase& c = GetParam();
    TempDir dir;
    constexpr double seconds = 12;  // several dozen ranges
    const fs::path wav = dir / "long.wav";
    fixtures::write_wav(wav, 44100, 2, fixtures::WavEncoding::pcm16,
                        fixtures::sine(44100, 2, seconds, 997.0, 0.8));
    fs::create_directory(dir / "out");
    const std::string damage = c.damage;
    Damage hook;
    if (damage == "md5") hook = change_the_md5;
    if (damage == "flip")
        hook = [](const fs::path& output) {
            std::string bytes = fixtures::read_bytes(output);
            const std::size_t at = bytes.size() * 3 / 5;
            for (std::size_t i = at; i < at + 8; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
            fixtures::write_bytes(output, bytes);
        };
    if (damage == "replace")
        hook = [&dir](const fs::path& output) {
            const fs::path other = dir / "other.wav";
            fixtures::write_wav(other, 44100, 2, fixtures::WavEncoding::pcm16,
                                fixtures::sine(44100, 2, seconds, 997.0, 0.7));
            fixtures::write_bytes(
                output, fixtures::read_bytes(fixtures::make_flac(other, dir / "other.flac")));
        };
    const ConversionResult result = convert_verified(wav, FormatType::flac, dir / "out", hook);
    if (damage == "none") {
        EXPECT_EQ(result.status, ConversionStatus::ok) << result.reason.value_or("");
        EXPECT_NE(std::find(result.notes.begin(), result.notes.end(), c.expected),
                  result.notes.end());
        return;
    }
    EXPECT_EQ(result.status, ConversionStatus::failed);
    const std::string failure = failure_text(result);
    EXPECT_TRUE(failure.starts_with("Verification failed: ")) << failure;
    EXPECT_NE(failure.find(c.expected), std::string::npos) << failure;
    EXPECT_EQ(fs::directory_iterator(dir / "out"), fs::directory_iterator());
}

INSTANTIATE_TEST_SUITE_P(FlacOutputs, VerificationInRanges,
                         ::testing::Values(RangedCase{"whole", "none", "Verified: identical audio"},
                                           RangedCase{"damaged_frame", "flip",
                                                      "the FLAC stream is damaged"},
                                           RangedCase{"changed_signature", "md5", "MD5"},
                                           RangedCase{"other_samples", "replace", "frame "}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where a note says samples changed on their way, verification says what it compared: the
// samples written, never "identical audio".
TEST(Verification, AfterALossItNamesWhatItCompared) {
    struct Case {
        fixtures::WavEncoding encoding;
        FormatType format;
        const char* loss;
    };
    for (const Case& c :
         {Case{fixtures::WavEncoding::pcm32, FormatType::alac, "32bit \u2192 24bit"},
          Case{fixtures::WavEncoding::float32, FormatType::flac, "32bit float \u2192 24bit"}}) {
        TempDir dir;
        const fs::path wav = dir / "song.wav";
        // Values no 24-bit sample holds: every one loses its lowest bits.
        fixtures::write_wav(wav, 44100, 2, c.encoding, fixtures::sine(44100, 2, 0.2, 1001.0, 0.7));
        fs::create_directory(dir / "out");
        const ConversionResult result = convert_verified(wav, c.format, dir / "out");
        ASSERT_EQ(result.status, ConversionStatus::ok) << result.reason.value_or("");
        ASSERT_EQ(result.notes.size(), 2u);
        EXPECT_TRUE(result.notes[0].starts_with(std::string("Note: ") + c.loss)) << result.notes[0];
        EXPECT_EQ(result.notes[1], "Verified: identical to the 24-bit samples written");
    }
}

// The layout is compared too: a WAV or FLAC output that names another speaker layout than its
// source fails, though every sample is equal.
TEST(Verification, ComparesTheChannelLayout) {
    for (const FormatType format : {FormatType::flac, FormatType::wav}) {
        TempDir dir;
        const fs::path wav = dir / "side.wav";
        fixtures::write_wav(wav, 44100, 6, fixtures::WavEncoding::pcm16,
                            fixtures::sine(44100, 6, 0.2), 0x60F);
        const fs::path input =
            format == FormatType::wav ? fixtures::make_flac(wav, dir / "side.flac") : wav;
        fs::create_directory(dir / "out");
        const ConversionResult kept = convert_verified(input, format, dir / "out");
        EXPECT_EQ(kept.status, ConversionStatus::ok) << kept.reason.value_or("");

        // 5.1(side) made 5.1: the FLAC comment's value, or the WAV's dwChannelMask.
        const auto to_back = [](const fs::path& output) {
            std::string bytes = fixtures::read_bytes(output);
            const std::size_t comment = bytes.find("CHANNEL_MASK=0x060F");
            if (comment != std::string::npos) bytes.replace(comment + 13, 6, "0x003F");
            const std::size_t mask = bytes.find("fmt ") + 8 + 20;
            if (comment == std::string::npos) bytes.replace(mask, 2, std::string("\x3F\x00", 2));
            fixtures::write_bytes(output, bytes);
        };
        const ConversionResult changed = convert_verified(input, format, dir / "out", to_back);
        EXPECT_EQ(changed.status, ConversionStatus::failed);
        EXPECT_EQ(
            failure_text(changed),
            "Verification failed: the output's channel layout is 5.1, the source's 5.1(side)");
    }
}

}  // namespace
