// Outputs onto the places people take their music to: small exFAT, FAT32 and NTFS images mounted
// through FUSE as desktops mount sticks, cards and drives. Every target is whole there, checked
// by other readers than ours; names that differ only in case, a full destination and limits on
// the size of a file fail or pass as they should.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "availability.h"
#include "cli_run.h"
#include "support/fixtures.h"
#include "support/fuse_mount.h"
#include "tools/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using fixtures::FuseKind;
using fixtures::FuseMount;
using fixtures::WavEncoding;

const auto kMounts =
    ::testing::Values(FuseKind::exfat, FuseKind::fat32, FuseKind::ntfs_windows_names);
const auto kMountName = [](const auto& info) { return fixtures::kind_name(info.param); };

class EveryTarget : public ::testing::TestWithParam<FuseKind> {};

// Each target into the mount: OK, whole, sample for sample the source (the CD WAV at 44100 Hz,
// 16 bits, its length scaled), and nothing else left in the folder.
TEST_P(EveryTarget, IsWholeOnTheMount) {
    fixtures::TempDir dir;
    FuseMount mount(GetParam(), dir.path());
    PELDORA_SKIP_WITHOUT_MOUNT(mount);
    const fs::path wav =
        fixtures::make_wav(dir.path(), "song.wav", 48000, 2, WavEncoding::pcm24, 2);
    fixtures::make_flac(wav, dir / "lossless.flac");
    const std::string out = mount.root().string();
    // CD WAV needs libsndfile and libsoxr.
    const bool cd_wav = CD_WAV_AVAILABLE;
    std::vector<std::pair<std::string, std::string>> runs = {
        {"flac", "song.wav"}, {"alac", "song.wav"}, {"wav", "lossless.flac"}};
    if (cd_wav) runs.emplace_back("cd_wav", "song.wav");
    for (const auto& [format, input] : runs) {
        const CliRun run = run_cli(dir.path(), {"--to", format, "--out", out, input});
        EXPECT_EQ(run.status, 0) << format << "\n" << run.out << run.err;
        EXPECT_NE(run.out.find("       ... OK\n"), std::string::npos) << run.out;
    }
    std::vector<std::string> outputs = {"lossless.wav", "song.flac", "song.m4a"};
    if (cd_wav) outputs.emplace_back("song_cd.wav");
    EXPECT_EQ(fixtures::names_in(mount.root()), outputs);
    EXPECT_EQ(fixtures::run_command({"flac", "-s", "-t", (mount.root() / "song.flac").string()}),
              0);
    const std::vector<std::int32_t> source = fixtures::decode_s32(wav);
    ASSERT_FALSE(source.empty());
    for (const char* output : {"song.flac", "song.m4a", "lossless.wav"})
        EXPECT_EQ(fixtures::decode_s32(mount.root() / output), source) << output;
    if (!cd_wav) return;
    const fs::path cd = mount.root() / "song_cd.wav";
    EXPECT_EQ(fixtures::command_output({"soxi", "-r", cd.string()}), "44100\n");
    EXPECT_EQ(fixtures::command_output({"soxi", "-b", cd.string()}), "16\n");
    EXPECT_EQ(fixtures::command_output({"soxi", "-s", cd.string()}), "88200\n");
}

INSTANTIATE_TEST_SUITE_P(Mounts, EveryTarget, kMounts, kMountName);

// exFAT ignores case: "a/Song.flac" and "b/song.flac" into one folder take two names, and the
// file system's daemon lives on (it died when one's temporary file was taken for a leftover
// through another spelling).
TEST(CaseIgnoringDestination, NamesDifferingOnlyInCaseBothConvert) {
    fixtures::TempDir dir;
    FuseMount mount(FuseKind::exfat, dir.path());
    PELDORA_SKIP_WITHOUT_MOUNT(mount);
    for (const char* folder : {"a", "b"}) fs::create_directory(dir / folder);
    const fs::path upper = fixtures::make_flac(
        fixtures::make_wav(dir / "a", "Song.wav", 44100, 2, WavEncoding::pcm16, 1),
        dir / "a" / "Song.flac");
    fixtures::make_flac(fixtures::make_wav(dir / "b", "song.wav", 48000, 1, WavEncoding::pcm16, 1),
                        dir / "b" / "song.flac");
    const CliRun run = run_cli(
        dir.path(), {"--to", "alac", "--out", mount.root().string(), "a/Song.flac", "b/song.flac"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Success=2, Failed=0"), std::string::npos) << run.out;
    const std::vector<std::string> names = fixtures::names_in(mount.root());
    ASSERT_EQ(names.size(), 2u) << run.out;
    EXPECT_EQ(fixtures::decode_s32(mount.root() / "Song.m4a"), fixtures::decode_s32(upper));
    EXPECT_NE(fixtures::probe_stream(mount.root() / names[1], "sample_rate"), "")
        << "the mount still answers";
}

// A full destination fails the file that does not fit with the system's reason, leaves nothing of
// it, and the run goes on to the next file.
TEST(FullDestination, FailsTheFileThatDoesNotFitAndGoesOn) {
    fixtures::TempDir dir;
    FuseMount mount(FuseKind::exfat, dir.path(), 8u << 20);
    PELDORA_SKIP_WITHOUT_MOUNT(mount);
    fixtures::make_flac(fixtures::make_wav(dir.path(), "big.wav", 48000, 2, WavEncoding::pcm24, 60),
                        dir / "big.flac");
    fixtures::make_flac(
        fixtures::make_wav(dir.path(), "small.wav", 48000, 2, WavEncoding::pcm16, 1),
        dir / "small.flac");
    const CliRun run = run_cli(dir.path(), {"--to", "wav", "--jobs", "1", "--out",
                                            mount.root().string(), "big.flac", "small.flac"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("... FAILED (Conversion failed: No space left on device)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Success=1, Failed=1"), std::string::npos) << run.out;
    EXPECT_EQ(fixtures::names_in(mount.root()), std::vector<std::string>{"small.wav"});
    EXPECT_EQ(fixtures::decode_s32(mount.root() / "small.wav"),
              fixtures::decode_s32(dir / "small.wav"));
}

// A FLAC whose stream information claims 2^33 frames: its WAV and CD WAV would pass FAT32's 4 GiB
// however short the file is, and the file is never read.
fs::path flac_claiming_hours(const fs::path& dir) {
    const fs::path flac =
        fixtures::make_flac(fixtures::make_wav(dir, "hours.wav", 48000, 2, WavEncoding::pcm16, 0.1),
                            dir / "hours.flac");
    std::string bytes = fixtures::read_bytes(flac);
    // "fLaC", a block header, then STREAMINFO: the total frame count is its 36 bits from bit 108.
    const std::uint64_t frames = std::uint64_t{1} << 33;
    bytes[21] =
        static_cast<char>((static_cast<unsigned char>(bytes[21]) & 0xF0) | ((frames >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i) bytes[22 + i] = static_cast<char>((frames >> (24 - 8 * i)) & 0xFF);
    fixtures::write_bytes(flac, bytes);
    return flac;
}

// On FAT32 a WAV or CD WAV output known beforehand to be too large fails before anything is
// written, with the reason.
TEST(FileSizeLimit, AKnownSizeTooLargeFailsBeforeWriting) {
    fixtures::TempDir dir;
    FuseMount mount(FuseKind::fat32, dir.path());
    PELDORA_SKIP_WITHOUT_MOUNT(mount);
    flac_claiming_hours(dir.path());
    for (const char* format : {"wav", "cd_wav"}) {
        const CliRun run =
            run_cli(dir.path(), {"--to", format, "--out", mount.root().string(), "hours.flac"});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(
            run.out.find(
                "... FAILED (Conversion failed: the destination holds files of at most 4 GiB)"),
            std::string::npos)
            << run.out;
    }
    EXPECT_TRUE(fixtures::names_in(mount.root()).empty());
}

struct LimitCase {
    const char* format;
    const char* input;
};

class FileSizeLimitHit : public ::testing::TestWithParam<LimitCase> {};

// Under a limit on the size of a file (RLIMIT_FSIZE, as a FAT32 stick has one), an output that
// reaches it fails with a reason, whichever writer writes it (ffmpeg too); the program is not
// ended by SIGXFSZ, nothing is left, and the next file converts.
TEST_P(FileSizeLimitHit, FailsThatFileWithAReasonAndGoesOn) {
    fixtures::TempDir dir;
    const fs::path big =
        fixtures::make_wav(dir.path(), "big.wav", 48000, 2, WavEncoding::pcm24, 20);
    fixtures::make_flac(big, dir / "big.flac");
    fixtures::make_flac(
        fixtures::make_wav(dir.path(), "small.wav", 8000, 1, WavEncoding::pcm16, 0.2),
        dir / "small.flac");
    fs::create_directory(dir / "out");
    const std::string small =
        std::string("small") + fs::path(GetParam().input).extension().string();
    const ToolResult run =
        run_tool({"prlimit", "--fsize=500000", "--", PELDORA_CLI, "--to", GetParam().format,
                  "--jobs", "1", "--out", (dir / "out").string(), (dir / GetParam().input).string(),
                  (dir / small).string()});
    EXPECT_EQ(run.exit_status, 1) << run.output << run.errors;
    EXPECT_NE(run.output.find("... FAILED (Conversion failed: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Success=1, Failed=1"), std::string::npos) << run.output;
    const std::vector<std::string> left = fixtures::names_in(dir / "out");
    ASSERT_EQ(left.size(), 1u) << "nothing of the failed file is left";
    EXPECT_EQ(fs::path(left[0]).stem(), "small");
}

INSTANTIATE_TEST_SUITE_P(Writers, FileSizeLimitHit,
                         ::testing::Values(LimitCase{"flac", "big.wav"},
                                           LimitCase{"alac", "big.wav"},
                                           LimitCase{"wav", "big.flac"}),
                         [](const auto& info) { return std::string(info.param.format); });

}  // namespace
