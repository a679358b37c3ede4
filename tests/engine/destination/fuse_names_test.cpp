// Names onto real sticks, cards and NTFS drives: FUSE mounts of small exFAT and NTFS (Windows
// names) images refuse ":" and "?", so outputs, the folders a run creates and split tracks get
// portable names, and the entry says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/batch.h"
#include "support/fixtures.h"
#include "support/fuse_mount.h"
#include "support/inspected_inputs.h"

namespace {

namespace fs = std::filesystem;
using fixtures::FuseKind;
using fixtures::FuseMount;
using fixtures::WavEncoding;

// The name doubles as the printed parameter and as the ending of the test's name, so it must be
// unique within an instantiation and made of letters, digits or underscores, which GoogleTest
// requires.
struct MountCase {
    const char* name;
    FuseKind kind;
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows "exfat" or "ntfs" instead
// of the bytes of the struct.
void PrintTo(const MountCase& c, std::ostream* out) {
    *out << c.name;
}

// Results are kept in the order on_result reports them and the index it passes is ignored, so a
// test reading done[0] and done[1] relies on reports coming in input order. The callback appends
// to a local by reference and without a lock, so its calls must not overlap or outlast run_batch.
std::vector<ConversionResult> run(const std::vector<InputFile>& inputs, const fs::path& out,
                                  const ConversionOptions& options = {}) {
    std::vector<ConversionResult> results;
    BatchCallbacks callbacks;
    callbacks.on_result = [&](int, const PlannedConversion& file) {
        results.push_back(file.result);
    };
    run_batch(plan_batch(inputs, FormatType::alac, out.string(), options), 2, {}, callbacks);
    return results;
}

class FuseNames : public testing::TestWithParam<MountCase> {
  protected:
    fixtures::TempDir dir_;
    // Built from dir_, so it must stay declared after it: members are initialised in declaration
    // order.
    fs::path in_ = dir_ / "in";
    void SetUp() override { fs::create_directories(in_); }
};

TEST_P(FuseNames, AFileNamedWithColonAndQuestionMarkGetsAPortableName) {
    const fs::path wav = fixtures::make_wav(in_, "src.wav", 44100, 2, WavEncoding::pcm16);
    // The source lies in the temporary directory, which accepts ":" and "?", so the mount has a
    // say in the output's name alone.
    const fs::path flac = fixtures::make_flac(wav, in_ / "Live: What?.flac");
    // As a local of the test body, the mount is destroyed before the fixture's dir_, whose path it
    // was given.
    FuseMount mount(GetParam().kind, dir_.path());
    PELDORA_SKIP_WITHOUT_MOUNT(mount);

    const std::vector<ConversionResult> done = run(fixtures::inspected({flac}), mount.root());
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, ConversionStatus::ok) << done[0].reason.value_or("");
    EXPECT_EQ(done[0].output_file, "Live_ What_.m4a");
    // front() on an empty vector is undefined, so a missing note has to end the test here.
    ASSERT_FALSE(done[0].notes.empty());
    EXPECT_EQ(done[0].notes.front(),
              "Note: named \"Live_ What_.m4a\" (the destination does not allow \":\" or \"?\" in "
              "names)");
    // Comparing the whole listing also proves that no temporary file or second attempt stays
    // behind under another name.
    EXPECT_EQ(fixtures::names_in(mount.root()), std::vector<std::string>{"Live_ What_.m4a"});
    // ALAC is lossless, so the samples must equal the WAV's exactly; a renamed output is still a
    // complete one.
    EXPECT_EQ(fixtures::decode_s32(mount.root() / "Live_ What_.m4a"), fixtures::decode_s32(wav));
}

// A name of 250 bytes has a shortened temporary name; the destination refuses it as it would the
// final name, though the ":" is past the cut.
TEST_P(FuseNames, ALongNameIsMadePortableToo) {
    const fs::path wav = fixtures::make_wav(in_, "src.wav", 44100, 2, WavEncoding::pcm16);
    // 244 + 2 bytes make a stem of 246: with ".m4a" the output has 250 bytes, and with ".flac" the
    // source has 251, still within the usual 255. Replacing ":" by "_" keeps the length.
    const std::string stem = std::string(244, 'a') + ":b";
    const fs::path flac = fixtures::make_flac(wav, in_ / (stem + ".flac"));
    FuseMount mount(GetParam().kind, dir_.path());
    PELDORA_SKIP_WITHOUT_MOUNT(mount);

    const std::vector<ConversionResult> done = run(fixtures::inspected({flac}), mount.root());
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, ConversionStatus::ok) << done[0].reason.value_or("");
    const std::string portable = std::string(244, 'a') + "_b.m4a";
    EXPECT_EQ(done[0].output_file, portable);
    EXPECT_EQ(fixtures::names_in(mount.root()), std::vector<std::string>{portable});
}

TEST_P(FuseNames, FoldersOfAFolderTreeRunAndLaterFilesArePortableFromTheStart) {
    const fs::path wav = fixtures::make_wav(in_, "src.wav", 44100, 2, WavEncoding::pcm16);
    fs::create_directories(in_ / "Live: 2004");
    std::vector<InputFile> inputs =
        fixtures::inspected({fixtures::make_flac(wav, in_ / "Live: 2004" / "Intro.flac"),
                             fixtures::make_flac(wav, in_ / "Live: 2004" / "Why?.flac")});
    // The subfolder is set by hand because the inputs are inspected as single files; it is the
    // folder the outputs go into below the destination.
    for (InputFile& input : inputs) input.subfolder = "Live: 2004";
    FuseMount mount(GetParam().kind, dir_.path());
    PELDORA_SKIP_WITHOUT_MOUNT(mount);

    const std::vector<ConversionResult> done = run(inputs, mount.root());
    ASSERT_EQ(done.size(), 2u);
    for (const ConversionResult& entry : done)
        EXPECT_EQ(entry.status, ConversionStatus::ok) << entry.reason.value_or("");
    EXPECT_EQ(done[0].output_file, "Live_ 2004/Intro.m4a");
    EXPECT_EQ(done[1].output_file, "Live_ 2004/Why_.m4a");
    // The note covers the whole relative path: ":" comes from the folder and "?" from the file, in
    // the order they appear in it.
    EXPECT_EQ(done[1].notes.front(),
              "Note: named \"Live_ 2004/Why_.m4a\" (the destination does not allow \":\" or \"?\" "
              "in names)");
    // One folder for both files: the second must land in the folder made for the first, not in
    // another of its own.
    EXPECT_EQ(fixtures::names_in(mount.root()), std::vector<std::string>{"Live_ 2004"});
    EXPECT_EQ(fixtures::names_in(mount.root() / "Live_ 2004"),
              (std::vector<std::string>{"Intro.m4a", "Why_.m4a"}));
}

TEST_P(FuseNames, SplitTracksWithSuchTitlesArePortable) {
    const fs::path image = fixtures::make_wav(in_, "album.wav", 44100, 2, WavEncoding::pcm16, 2.0);
    // Cue times are minutes, seconds and frames, so 00:01:00 starts track 2 one second in, and the
    // image must be longer than that for the track to have samples.
    fixtures::write_bytes(in_ / "album.cue",
                          "FILE \"album.wav\" WAVE\n"
                          "  TRACK 01 AUDIO\n    TITLE \"Part 1: Intro\"\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    TITLE \"Why?\"\n    INDEX 01 00:01:00\n");
    FuseMount mount(GetParam().kind, dir_.path());
    PELDORA_SKIP_WITHOUT_MOUNT(mount);

    ConversionOptions options;
    options.split_tracks = true;
    const std::vector<ConversionResult> done =
        run(fixtures::inspected({image}), mount.root(), options);
    // A single input gives one result for each track of the cue sheet when split_tracks is set.
    ASSERT_EQ(done.size(), 2u);
    for (const ConversionResult& entry : done)
        EXPECT_EQ(entry.status, ConversionStatus::ok) << entry.reason.value_or("");
    EXPECT_EQ(done[0].output_file, "01 - Part 1_ Intro.m4a");
    EXPECT_EQ(done[1].output_file, "02 - Why_.m4a");
    // Just "?" is named here: the ":" belongs to the title of track 1, and a note tells of the
    // changes in its own output's path.
    EXPECT_EQ(done[1].notes.front(),
              "Note: named \"02 - Why_.m4a\" (the destination does not allow \"?\" in names)");
    EXPECT_EQ(fixtures::names_in(mount.root()),
              (std::vector<std::string>{"01 - Part 1_ Intro.m4a", "02 - Why_.m4a"}));
}

// Each FuseNames test runs once per mount, and the lambda ends its name with the case's name, as
// in Mounts/FuseNames.SplitTracksWithSuchTitlesArePortable/exfat.
INSTANTIATE_TEST_SUITE_P(Mounts, FuseNames,
                         testing::Values(MountCase{"exfat", FuseKind::exfat},
                                         MountCase{"ntfs", FuseKind::ntfs_windows_names}),
                         [](const auto& info) { return std::string(info.param.name); });

// A derived fixture is a suite of its own to GoogleTest, so the instantiation of FuseNames does
// not reach it and it needs the one below.
class FuseNamePlans : public FuseNames {};

// The names planned there, before anything is converted: the refused names of the first file
// and folder make every later one portable from the start, and only the subfolders are made.
TEST_P(FuseNamePlans, PlanThePortableNames) {
    const fs::path wav = fixtures::make_wav(in_, "src.wav", 44100, 2, WavEncoding::pcm16);
    fs::create_directories(in_ / "Live: 2004");
    std::vector<InputFile> inputs =
        fixtures::inspected({fixtures::make_flac(wav, in_ / "Live: What?.flac"),
                             fixtures::make_flac(wav, in_ / "Live: 2004" / "Why?.flac")});
    // The first input keeps no subfolder, so one plan covers a name refused in the root and a name
    // refused inside a folder.
    inputs[1].subfolder = "Live: 2004";
    FuseMount mount(GetParam().kind, dir_.path());
    PELDORA_SKIP_WITHOUT_MOUNT(mount);
    // plan_batch is called directly because run() would go on to convert, and the listings below
    // must show the destination as planning leaves it.
    const std::vector<PlannedConversion> planned =
        plan_batch(inputs, FormatType::alac, mount.root().string());
    ASSERT_EQ(planned.size(), 2u);
    EXPECT_EQ(planned[0].result.output_file, "Live_ What_.m4a")
        << planned[0].result.reason.value_or("");
    // The whole vector is compared, so a second note, or the same one twice, fails too.
    EXPECT_EQ(planned[0].result.notes,
              std::vector<std::string>{"Note: named \"Live_ What_.m4a\" (the destination does "
                                       "not allow \":\" or \"?\" in names)"});
    EXPECT_EQ(planned[1].result.output_file, "Live_ 2004/Why_.m4a")
        << planned[1].result.reason.value_or("");
    EXPECT_EQ(fixtures::names_in(mount.root()), std::vector<std::string>{"Live_ 2004"});
    EXPECT_TRUE(fixtures::names_in(mount.root() / "Live_ 2004").empty());
    // An output folder the user names is made as named, or fails with the real cause.
    EXPECT_EQ(create_output_folder((mount.root() / "Live: 2004" / "CD 1").string()),
              "the destination does not allow \":\" in names");
}

INSTANTIATE_TEST_SUITE_P(Mounts, FuseNamePlans,
                         testing::Values(MountCase{"exfat", FuseKind::exfat},
                                         MountCase{"ntfs", FuseKind::ntfs_windows_names}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
