// --split-tracks on the command line: each track its own entry in order, the plan and JSON
// naming every track, names decided as for any file, a sheet that cannot be used failing the
// image, and a build without the tag library saying once that the tracks carry no tags.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "availability.h"
#include "cli_run.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using fixtures::WavEncoding;

// Times are minutes, seconds and frames of 1/75 second, so track 2 begins at 1 s and track 3 at 1
// + 40/75, about 1.53 s, inside the two seconds of audio SetUp makes. Track 2 has a pregap from
// INDEX 00, and track 3 has no TITLE, so its name must come from somewhere else.
constexpr const char* kSheet =
    "PERFORMER \"Band\"\nTITLE \"Album\"\nFILE \"album.flac\" WAVE\n"
    "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 00 00:00:50\n    INDEX 01 00:01:00\n"
    "  TRACK 03 AUDIO\n    INDEX 01 00:01:40\n";

constexpr const char* kNoTags = "Tracks not tagged: this build has no tag library";

// SetUp leaves exactly two files in the directory: the FLAC image and a sheet of the same stem
// beside it. The tests pass only album.flac to the splitting runs, so the sheet has to be found
// from the image's name.
class SplitCli : public testing::Test {
  protected:
    void SetUp() override {
        const fs::path wav =
            fixtures::make_wav(dir_.path(), "src.wav", 44100, 2, WavEncoding::pcm16, 2.0);
        fixtures::make_flac(wav, dir_ / "album.flac");
        // The WAV is only the source of the FLAC. Left behind, it would break the count of two
        // files in ABadSheetFailsTheImageWithItsReason.
        fs::remove(wav);
        fixtures::write_bytes(dir_ / "album.cue", kSheet);
    }
    static std::size_t occurrences(const std::string& text, const std::string& part) {
        std::size_t count = 0;
        // The search resumes one character after each match, so overlapping matches would count
        // too: "aa" is found twice in "aaa".
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }
    fixtures::TempDir dir_;
};

// Two jobs may finish tracks out of order, yet the whole output is compared as one string, so an
// entry that is late, interleaved or repeated fails the test.
TEST_F(SplitCli, EachTrackHasItsEntryInOrder) {
    const CliRun run = run_cli(dir_.path(), {"--to", "flac", "--split-tracks", "--jobs", "2",
                                             "album.flac"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string entry_tail =
        "       Input: 44.1kHz / 16bit / FLAC\n"
        "       Output: FLAC (compression: 8)\n"
        "       ... OK\n\n";
    // Tracks 1 and 2 are named by number and title; track 3, without a title, takes the image's
    // stem and its number.
    EXPECT_EQ(run.out, "[1/3] album.flac (track 1) \u2192 01 - One.flac\n" + entry_tail +
                           "[2/3] album.flac (track 2) \u2192 02 - Two.flac\n" + entry_tail +
                           "[3/3] album.flac (track 3) \u2192 album - 03.flac\n" + entry_tail +
                           "\n" + std::string(50, '=') +
                           "\nCompleted: Success=3, Failed=0, Skipped=0\n" +
                           std::string(50, '=') + "\n\n");
    // The flac tool decodes each track in full, so a truncated or damaged file fails here even
    // though the log said OK.
    for (const char* name : {"01 - One.flac", "02 - Two.flac", "album - 03.flac"})
        EXPECT_EQ(fixtures::run_command({"flac", "--test", "--silent", (dir_ / name).string()}), 0)
            << name;
    EXPECT_EQ(occurrences(run.err, kNoTags), TAGGER_AVAILABLE ? 0u : 1u) << run.err;
}

// The names are found as for any file: a taken one moves on, --existing skip leaves it out.
TEST_F(SplitCli, NamesFollowTheRulesOfEveryFile) {
    // Only the name matters here, so the content need not be audio. The dry run writes nothing,
    // which keeps the other names free for the runs below.
    fixtures::write_bytes(dir_ / "02 - Two.flac", "someone's file");
    const CliRun plan =
        run_cli(dir_.path(), {"--to", "flac", "--split-tracks", "--dry-run", "album.flac"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(plan.out,
              "[1/3] album.flac (track 1) \u2192 01 - One.flac\n"
              "[2/3] album.flac (track 2) \u2192 02 - Two_2.flac\n"
              "[3/3] album.flac (track 3) \u2192 album - 03.flac\n");
    // A CD WAV name ends in _cd.wav, so the FLAC placed above does not take track 2's name and
    // nothing is skipped yet.
    const CliRun skip = run_cli(dir_.path(), {"--to", "cd_wav", "--split-tracks", "--existing",
                                              "skip", "--dry-run", "album.flac"});
    EXPECT_NE(skip.out.find("[2/3] album.flac (track 2) \u2192 02 - Two_cd.wav"),
              std::string::npos)
        << skip.out;
    // Now the very name track 1 would get exists, and the same command reports that track as
    // skipped instead of giving it a numbered name.
    fixtures::write_bytes(dir_ / "01 - One_cd.wav", "someone's file");
    const CliRun skipped = run_cli(dir_.path(), {"--to", "cd_wav", "--split-tracks",
                                                 "--existing", "skip", "--dry-run", "album.flac"});
    EXPECT_NE(skipped.out.find("[1/3] album.flac (track 1): skipped (Output exists)"),
              std::string::npos)
        << skipped.out;
}

TEST_F(SplitCli, JsonGivesEachTrackItsNumber) {
    const CliRun run = run_cli(dir_.path(), {"--to", "wav", "--split-tracks", "--json", "--out",
                                             "out", "album.flac"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    // Counts up with the lines and so ends one past the last track: three lines leave it at 4. The
    // check after the loop is what catches missing output, since with no lines the loop body would
    // not run at all.
    int expected = 1;
    for (std::string line; std::getline(lines, line); ++expected) {
        const auto object = nlohmann::json::parse(line);
        EXPECT_EQ(object.at("track"), expected);
        EXPECT_EQ(object.at("status"), "ok");
        EXPECT_EQ(object.at("input"), "album.flac");
    }
    EXPECT_EQ(expected, 4);
    EXPECT_TRUE(fs::exists(dir_ / "out" / "02 - Two.wav"));
}

TEST_F(SplitCli, ABadSheetFailsTheImageWithItsReason) {
    std::string sheet = kSheet;
    // Moves track 3 to 2 s and one frame, frame 151 of audio that holds 2 * 75 = 150. The replaced
    // text has the same length and occurs once in the sheet.
    sheet.replace(sheet.find("00:01:40"), 8, "00:02:01");
    fixtures::write_bytes(dir_ / "album.cue", sheet);
    const CliRun run = run_cli(dir_.path(), {"--to", "wav", "--split-tracks", "album.flac"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("       ... FAILED (Conversion failed: cue sheet album.cue: track 3 "
                           "starts after the audio ends)\n"),
              std::string::npos)
        << run.out;
    // The image counts as one failure, not three, although tracks 1 and 2 start at usable times.
    EXPECT_NE(run.out.find("Completed: Success=0, Failed=1, Skipped=0"), std::string::npos);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.path())) ++files;
    // No output of the first two tracks may remain, so the sheet has to be refused as a whole.
    EXPECT_EQ(files, 2u);  // the image and its sheet
}

// Without the option, and for a .cue named as an input, nothing changes.
TEST_F(SplitCli, WithoutTheOptionTheImageConvertsWhole) {
    // The usable sheet lies beside the image but has no effect without the option. Named as an
    // input, it is mentioned on stderr, left out of the [1/1] count, and does not change the exit
    // status.
    const CliRun run = run_cli(dir_.path(), {"--to", "wav", "album.flac", "album.cue"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("[1/1] album.flac \u2192 album.wav\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("album.cue"), std::string::npos) << run.err;
}

}  // namespace
