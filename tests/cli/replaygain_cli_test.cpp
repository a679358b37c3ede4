// --replaygain on the command line: the JSON fields, the log and the plan unchanged, and a build
// without the tag library saying once that it writes no gain tags.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "availability.h"
#include "cli_run.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using fixtures::WavEncoding;

class ReplayGainCli : public testing::Test {
  protected:
    void SetUp() override {
        fixtures::make_wav(dir_.path(), "a.wav", 44100, 2, WavEncoding::pcm16, 1);
        fixtures::make_wav(dir_.path(), "b.wav", 48000, 2, WavEncoding::pcm24, 1);
    }
    std::vector<nlohmann::json> json_lines(const std::string& text) {
        std::vector<nlohmann::json> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(nlohmann::json::parse(line));
        return lines;
    }
    fixtures::TempDir dir_;
};

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

constexpr const char* kNoTags = "ReplayGain tags not written: this build has no tag library";

// Every file has the four gain fields as numbers; one album here, so one album value.
TEST_F(ReplayGainCli, JsonCarriesTheGains) {
    const CliRun run = run_cli(dir_.path(), {"--to", "flac", "--replaygain", "--json", "--jobs",
                                             "2", "--out", "out", "a.wav", "b.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = json_lines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        for (const char* key : {"track_gain", "track_peak", "album_gain", "album_peak"}) {
            ASSERT_TRUE(line.contains(key)) << key;
            EXPECT_TRUE(line[key].is_number()) << key << " " << line.dump();
        }
        EXPECT_TRUE(line.at("clipped").is_null());
    }
    EXPECT_EQ(lines[0]["album_gain"], lines[1]["album_gain"]);
    EXPECT_EQ(lines[0]["album_peak"], lines[1]["album_peak"]);
    for (const auto& line : lines)
        EXPECT_GE(line["album_peak"].get<double>(), line["track_peak"].get<double>());
    EXPECT_NEAR(lines[0]["track_peak"].get<double>(), 0.5, 0.01);  // make_wav's sine
    EXPECT_EQ(occurrences(run.err, kNoTags), TAGGER_AVAILABLE ? 0u : 1u) << run.err;
}

// The log's texts and the dry run's plan are the same with and without it.
TEST_F(ReplayGainCli, LogAndPlanAreUnchanged) {
    const auto log_of = [&](std::vector<std::string> args) {
        CliRun run = run_cli(dir_.path(), std::move(args));
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    };
    EXPECT_EQ(log_of({"--to", "flac", "--replaygain", "--out", "with", "a.wav", "b.wav"}),
              log_of({"--to", "flac", "--out", "without", "a.wav", "b.wav"}));
    const CliRun dry =
        run_cli(dir_.path(), {"--to", "alac", "--replaygain", "--dry-run", "a.wav", "b.wav"});
    EXPECT_EQ(dry.out, log_of({"--to", "alac", "--dry-run", "a.wav", "b.wav"}));
    EXPECT_EQ(dry.err.find(kNoTags), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "a.m4a"));
}

// A CD WAV run reports its clip count in JSON, with or without --replaygain.
TEST_F(ReplayGainCli, CdWavJsonCountsClippedSamples) {
    if (!CD_WAV_AVAILABLE) GTEST_SKIP() << "no CD WAV in this build";
    const CliRun run = run_cli(dir_.path(), {"--to", "cd_wav", "--json", "--out", "out", "b.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = json_lines(run.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].at("clipped"), 0);
    EXPECT_FALSE(lines[0].contains("track_gain"));
}

}  // namespace
