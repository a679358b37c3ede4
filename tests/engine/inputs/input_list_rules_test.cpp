/*
 * Checks how paths given to the program become list entries. Extension and spelling rules run on
 * plain strings; listing, expansion and judging run on files in a temporary directory.
 * Normalisation ties the steps together: a list holds normalised paths, and a candidate counts as
 * a duplicate when its own normalised form is among them. One-byte files are enough for listing
 * and expansion, while judging reads the contents and so needs a real WAV to accept.
 */
#include "engine/input_list_rules.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using fixtures::WavEncoding;

TEST(InputListRules, AcceptedExtensionsInAnyCase) {
    // The last name has a dot in its folder as well, which must not hide the suffix of the file
    // itself.
    for (const char* name : {"a.wav", "b.WAV", "c.Flac", "d.m4a", "e.M4A", "/x.y/f.flac"})
        EXPECT_TRUE(has_accepted_extension(name)) << name;
    // Only the last suffix of the last path component counts: "d.wav.bak" ends in .bak, ".wav" is
    // a hidden file's whole name, and in "/x.wav/y" the suffix belongs to the folder.
    for (const char* name : {"a.mp3", "b.aiff", "c", "d.wav.bak", ".wav", "/x.wav/y"})
        EXPECT_FALSE(has_accepted_extension(name)) << name;
}

TEST(InputListRules, LexicalNormalisation) {
    // None of these paths has to exist, as the rule works on the text alone. If /a were a link to
    // /m/n, "/a/../b.wav" would mean /m/b.wav, so folding it to "/b.wav" would name another file.
    const std::pair<const char*, const char*> cases[] = {
        {"/music//album/./song.wav", "/music/album/song.wav"},
        {"music\\album\\song.wav", "music\\album\\song.wav"},  // a name, not separators
        {"./song.wav", "song.wav"},
        {"/a/../b.wav", "/a/../b.wav"},  // ".." is kept: it may cross a link
        {"//x.wav", "/x.wav"},
    };
    for (const auto& [path, normal] : cases) EXPECT_EQ(normalize_list_path(path), normal) << path;
}

TEST(InputListRules, FolderGivesWavThenFlacThenM4aEachSortedOnceIgnoringCase) {
    fixtures::TempDir dir;
    // Ten of these twelve names come back; z.mp3 and notes.txt are dropped. "a2.WAV" and "a2.wav"
    // are two files only on a file system that tells case apart.
    for (const char* name : {"b.wav", "A.WAV", "c.Flac", "a.flac", "x.m4a", "Y.M4A", "z.mp3",
                             "notes.txt", "Track.Flac", "Zed.wav", "a2.WAV", "a2.wav"})
        fixtures::write_bytes(dir / name, "x");
    fs::create_directory(dir / "sub.wav");  // a folder is not a file, whatever its name
    // This file would turn up in the result if the listing went down into subfolders.
    fixtures::write_bytes(dir / "sub.wav" / "inner.wav", "x");

    std::vector<std::string> names;
    for (const auto& path : list_folder_audio_files(dir.path().string()))
        names.push_back(fs::path(path).filename().string());
    // Name order ignores case; names equal but for case follow in byte order.
    EXPECT_EQ(names,
              (std::vector<std::string>{"A.WAV", "a2.WAV", "a2.wav", "b.wav", "Zed.wav", "a.flac",
                                        "c.Flac", "Track.Flac", "x.m4a", "Y.M4A"}));
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(list_folder_audio_files((dir / "missing").string()).empty());
}

TEST(InputListRules, ExpandsFoldersAndFilesAndLeavesTheRestOut) {
    fixtures::TempDir dir;
    fs::create_directory(dir / "album");
    fixtures::write_bytes(dir / "album" / "1.flac", "x");
    fixtures::write_bytes(dir / "album" / "2.wav", "x");
    fixtures::write_bytes(dir / "single.m4a", "x");
    std::vector<LeftOutPath> left_out;
    const auto candidates = expand_input_paths(
        {(dir / "single.m4a").string(), (dir / "album").string(), (dir / "gone.wav").string()},
        &left_out);
    // Candidates keep the order in which the paths were given, and a folder is expanded in its
    // place. Within it WAV comes before FLAC, so "2.wav" precedes "1.flac" despite the numbers.
    EXPECT_EQ(candidates, (std::vector<ListCandidate>{{(dir / "single.m4a").string(), ""},
                                                      {(dir / "album" / "2.wav").string(), ""},
                                                      {(dir / "album" / "1.flac").string(), ""}}));
    const std::vector<LeftOutPath> gone = {{(dir / "gone.wav").string(), "no such file or folder"}};
    EXPECT_EQ(left_out, gone);
    // The skip ends the test here for root; the checks above have already run by then.
    if (geteuid() == 0) GTEST_SKIP() << "folder rights do not bind root";
    fs::permissions(dir / "album", fs::perms::none);
    // The earlier call left "gone.wav" in here, and the count of one below must come from the next
    // call alone.
    left_out.clear();
    EXPECT_TRUE(expand_input_paths({(dir / "album").string()}, &left_out).empty());
    ASSERT_EQ(left_out.size(), 1u);
    EXPECT_EQ(left_out[0].reason, "cannot read folder: Permission denied");
}

TEST(InputListRules, JudgesExtensionDuplicateAndFormat) {
    fixtures::TempDir dir;
    const auto wav = fixtures::make_wav(dir.path(), "a.wav", 48000, 2, WavEncoding::pcm16);
    fixtures::write_bytes(dir / "aac.m4a", "not an ALAC file");
    fixtures::write_bytes(dir / "x.mp3", "x");
    const ListedPaths list = {normalize_list_path(wav.string())};

    // Another spelling of the listed file: "//./a.wav" normalises to "/a.wav", so a comparison of
    // raw text would miss the duplicate.
    const std::string doubled = dir.path().string() + "//./a.wav";
    EXPECT_EQ(judge_input_candidate(doubled, list).rejection, InputRejection::duplicate);
    EXPECT_EQ(judge_input_candidate((dir / "x.mp3").string(), {}).rejection,
              InputRejection::extension);
    // The suffix is an accepted one, so this refusal can only come from the contents.
    EXPECT_EQ(judge_input_candidate((dir / "aac.m4a").string(), {}).rejection,
              InputRejection::format);
    const InputVerdict accepted = judge_input_candidate(wav.string(), {});
    EXPECT_EQ(accepted.rejection, InputRejection::none);
    ASSERT_TRUE(accepted.accepted);
    // At 48 kHz this 16-bit file is plain WAV whether or not libsndfile is built in.
    EXPECT_EQ(accepted.accepted->format, FormatType::wav);
    EXPECT_EQ(accepted.accepted->file.path, normalize_list_path(wav.string()));
    EXPECT_EQ(accepted.accepted->file.stream->sample_rate, 48000);
}

// "wav" skips WAV files of either kind; every other format only a list of its own kind alone.
TEST(InputListRules, FormatsThatWouldSkipEveryFileOfAList) {
    using F = FormatType;
    // A target format is in the set only if no file would be left to convert. With one WAV and one
    // CD WAV, "cd_wav" still has the first to convert, so only "wav" is there; with two CD WAVs
    // both are. A FLAC beside an ALAC leaves work for either format, and an empty list skips
    // nothing.
    const std::pair<std::vector<F>, std::set<F>> cases[] = {
        {{}, {}},
        {{F::wav}, {F::wav}},
        {{F::wav, F::cd_wav}, {F::wav}},
        {{F::cd_wav, F::cd_wav}, {F::wav, F::cd_wav}},
        {{F::flac}, {F::flac}},
        {{F::alac, F::alac}, {F::alac}},
        {{F::flac, F::alac}, {}},
        {{F::wav, F::flac}, {}},
    };
    for (const auto& [kinds, skipping] : cases)
        EXPECT_EQ(formats_skipping_every_file(kinds), skipping) << kinds.size() << " kinds";
}

}  // namespace
