// A FLAC source decoded in ranges where cores are free gives outputs byte for byte the ones a run
// on one core gives, which decodes it on one decoder: WAV and ALAC, verified; CD WAV within its
// dither, which is drawn afresh on every run.
#include <gtest/gtest.h>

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

class RangedDecodingCli : public testing::TestWithParam<TargetCase> {};

TEST_P(RangedDecodingCli, OutputsMatchARunOnOneCore) {
    fixtures::TempDir dir;
    fs::create_directories(dir / "one_core");
    fs::create_directories(dir / "free_cores");
    const fs::path wav =
        fixtures::make_wav(dir.path(), "src.wav", 96000, 2, fixtures::WavEncoding::pcm24, 8);
    fixtures::make_flac(wav, dir / "one_core" / "song.flac");
    fs::copy_file(dir / "one_core" / "song.flac", dir / "free_cores" / "song.flac");

    const auto args = [&](const std::string& folder) {
        return std::vector<std::string>{"--to", GetParam().to, "--verify",
                                        (dir / folder / "song.flac").string()};
    };
    std::vector<std::string> pinned{"taskset", "-c", "0", PELDORA_CLI};
    for (const std::string& arg : args("one_core")) pinned.push_back(arg);
    ASSERT_EQ(fixtures::run_command(pinned), 0);
    const CliRun free_cores = run_cli(dir.path(), args("free_cores"));
    ASSERT_EQ(free_cores.status, 0) << free_cores.out << free_cores.err;

    const std::string one = fixtures::read_bytes(dir / "one_core" / GetParam().output);
    ASSERT_FALSE(one.empty());
    const std::string free = fixtures::read_bytes(dir / "free_cores" / GetParam().output);
    if (GetParam().dithered)
        EXPECT_TRUE(within_dither(one, free));
    else
        EXPECT_TRUE(one == free);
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
