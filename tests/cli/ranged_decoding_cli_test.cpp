// A FLAC source decoded in ranges where cores are free gives outputs byte for byte the ones a run
// on one core gives, which decodes it on one decoder: WAV and ALAC, verified; CD WAV within its
// dither, which is drawn afresh on every run; an undithered CD WAV byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "availability.h"
#include "cli_run.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

struct TargetCase {
    const char* to;
    const char* output;
    bool dithered;
};

// The 16-bit samples after the header's 44 bytes; two dithers of one signal are at most two steps
// apart.
bool within_dither(const std::string& one, const std::string& other) {
    if (one.size() != other.size() || one.compare(0, 44, other, 0, 44) != 0) return false;
    for (std::size_t at = 44; at + 1 < one.size(); at += 2) {
        const auto sample = [](const std::string& bytes, std::size_t i) {
            return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8);
        };
        if (std::abs(sample(one, at) - sample(other, at)) > 2) return false;
    }
    return true;
}

struct BothWays {
    std::string one_core;
    std::string free_cores;
};

// The output of a FLAC made from wav, converted `--to` with `--verify` on one core (one decoder,
// every stage on the converting thread) and with the cores free (ranges, stages on threads of
// their own).
BothWays convert_both_ways(const fixtures::TempDir& dir, const fs::path& wav, const std::string& to,
                           const std::string& output) {
    fs::create_directories(dir / "one_core");
    fs::create_directories(dir / "free_cores");
    fixtures::make_flac(wav, dir / "one_core" / "song.flac");
    fs::copy_file(dir / "one_core" / "song.flac", dir / "free_cores" / "song.flac");
    const auto args = [&](const std::string& folder) {
        return std::vector<std::string>{"--to", to, "--verify",
                                        (dir / folder / "song.flac").string()};
    };
    std::vector<std::string> pinned{"taskset", "-c", "0", PELDORA_CLI};
    for (const std::string& arg : args("one_core")) pinned.push_back(arg);
    EXPECT_EQ(fixtures::run_command(pinned), 0);
    const CliRun free_cores = run_cli(dir.path(), args("free_cores"));
    EXPECT_EQ(free_cores.status, 0) << free_cores.out << free_cores.err;
    return {fixtures::read_bytes(dir / "one_core" / output),
            fixtures::read_bytes(dir / "free_cores" / output)};
}

class RangedDecodingCli : public testing::TestWithParam<TargetCase> {};

TEST_P(RangedDecodingCli, OutputsMatchARunOnOneCore) {
    fixtures::TempDir dir;
    const fs::path wav =
        fixtures::make_wav(dir.path(), "src.wav", 96000, 2, fixtures::WavEncoding::pcm24, 8);
    const BothWays outputs = convert_both_ways(dir, wav, GetParam().to, GetParam().output);
    ASSERT_FALSE(outputs.one_core.empty());
    if (GetParam().dithered)
        EXPECT_TRUE(within_dither(outputs.one_core, outputs.free_cores));
    else
        EXPECT_TRUE(outputs.one_core == outputs.free_cores);
}

// A 16-bit source is resampled but not dithered, so its CD WAV is byte for byte the same whether
// the channels are resampled on threads of their own beside the ranges or together on one core.
TEST(RangedDecodingCli, UnditheredCdWavOfSixChannelsMatchesARunOnOneCore) {
    if (!CD_WAV_AVAILABLE) GTEST_SKIP() << "no CD WAV conversion in this build";
    fixtures::TempDir dir;
    // A tone of its own on each channel, so that channels in each other's place show.
    constexpr int rate = 48000;
    constexpr int channels = 6;
    std::vector<double> samples;
    for (int frame = 0; frame < 9 * rate; ++frame)
        for (int channel = 0; channel < channels; ++channel)
            samples.push_back(0.7 * std::sin(2 * M_PI * (250.0 + 900.0 * channel) * frame / rate));
    const fs::path wav = dir / "src.wav";
    fixtures::write_wav(wav, rate, channels, fixtures::WavEncoding::pcm16, samples);
    const BothWays outputs = convert_both_ways(dir, wav, "cd_wav", "song_cd.wav");
    ASSERT_FALSE(outputs.one_core.empty());
    EXPECT_TRUE(outputs.one_core == outputs.free_cores);
}

std::vector<TargetCase> target_cases() {
    std::vector<TargetCase> cases{{"wav", "song.wav", false}, {"alac", "song.m4a", false}};
    if (CD_WAV_AVAILABLE) cases.push_back({"cd_wav", "song_cd.wav", true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Targets, RangedDecodingCli, testing::ValuesIn(target_cases()),
                         [](const testing::TestParamInfo<TargetCase>& info) {
                             return std::string(info.param.to);
                         });

}  // namespace
