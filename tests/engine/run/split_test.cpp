// Album images split by their cue sheets, through the batch as the front ends run it: every
// track's samples, read back by an independent decoder, are its part of the image's; the image's
// tags and the sheet's reach every track; a sheet that cannot be used fails the image and leaves
// nothing.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "availability.h"
#include "engine/album_image.h"
#include "engine/batch.h"
#include "run/scheduler.h"
#include "support/fixtures.h"
#include "support/images.h"
#include "support/inspected_inputs.h"
#include "support/mutagen.h"

namespace {

namespace fs = std::filesystem;
using fixtures::WavEncoding;

// Three tracks in three seconds: a gap (INDEX 00) before track 2, track 3 off a second's edge.
std::string sheet_text(const std::string& file, const std::vector<std::string>& titles,
                       bool hidden = false) {
    // Times are MM:SS:FF with 75 frames to the second, so 00:01:20 is frame 95 and 00:02:37 is
    // frame 187. A change to any index here must be repeated in starts(), which holds the same
    // positions as numbers.
    std::string text =
        "REM GENRE Chamber Music\nREM DATE 2001\nPERFORMER \"Ensemble\"\n"
        "TITLE \"Suite\"\nFILE \"" +
        file + "\" WAVE\n  TRACK 01 AUDIO\n";
    // A list shorter than three leaves the later tracks without a TITLE line instead of reading
    // past its end, and an empty list gives a sheet with only the album's title.
    if (!titles.empty()) text += "    TITLE \"" + titles[0] + "\"\n";
    // With hidden, track 1 starts at frame 40 and the audio before it lies in its INDEX 00. The
    // tests expect that stretch as a track of its own, numbered 0.
    text += hidden ? "    INDEX 00 00:00:00\n    INDEX 01 00:00:40\n" : "    INDEX 01 00:00:00\n";
    text += "  TRACK 02 AUDIO\n";
    if (titles.size() > 1) text += "    TITLE \"" + titles[1] + "\"\n";
    // The gap runs from frame 75 to frame 95. Since starts() gives 95 for track 2, the gap's
    // samples are expected at the end of track 1. This PERFORMER also gives track 2 an artist
    // other than the album's.
    text += "    PERFORMER \"Soloist\"\n    INDEX 00 00:01:00\n    INDEX 01 00:01:20\n";
    text += "  TRACK 03 AUDIO\n";
    if (titles.size() > 2) text += "    TITLE \"" + titles[2] + "\"\n";
    text += "    INDEX 01 00:02:37\n";
    return text;
}

// Where each track of that sheet begins, in CD frames (1/75 s).
std::vector<long long> starts(bool hidden) {
    // The hidden stretch adds one entry, so track 1 moves from index 0 to index 1. The last track
    // has no end here, and callers use the end of the audio for it.
    if (hidden) return {0, 40, 95, 187};
    return {0, 95, 187};
}

// Where the sheet is found and how it is encoded: a file beside the image in one of four
// encodings, a native FLAC cue sheet block, or the sheet's text in a CUESHEET tag. The last two
// are written with metaflac, so they need a FLAC image.
enum class Sheet { beside_utf8, beside_bom, beside_cp1251, beside_gbk, block, comment };

// One conversion to try: the image to build, the sheet to give it and the format of the tracks.
// The field hidden comes last with a default, so that ordinary cases can leave it out.
struct SplitCase {
    const char* name;
    Container image;
    int rate;
    WavEncoding encoding;
    Sheet sheet;
    FormatType to;
    bool hidden = false;
};

// The slash in the second title cannot stand in a file name, so this list also tests how a title
// is turned into one.
const std::vector<std::string> kLatin = {"Prelude", "Air / Sarabande", "Gigue"};
// These letters all exist in Windows-1251, which the encoding of the sheet relies on. The names of
// the written files then show whether the encoding was recognised.
const std::vector<std::string> kCyrillic = {"Прелюдия", "Ария", "Жига"};
// Long enough for uchardet to tell GBK, as an album's sheet is.
const std::vector<std::string> kChinese = {"红豆与我愿意在这里等你", "容易受伤的女人执迷不悔",
                                           "人间流年传奇因为爱情"};

// Builds the image and its sheet in a folder of its own for each case. The tracks are written to
// that folder too, so the test can count its files to find anything left behind.
class SplitImage : public testing::TestWithParam<SplitCase> {
  protected:
    // The image "album.<ext>" with its sheet; answers its path.
    fs::path make_image(const SplitCase& c) {
        // A WAV image gets its final name at once. For the other containers this file is raw
        // material under another stem, so that it is not taken for the image.
        const fs::path wav =
            fixtures::make_wav(dir_.path(), c.image == Container::wav ? "album.wav" : "src.wav",
                               c.rate, 2, c.encoding, 3.0);
        fs::path image = wav;
        if (c.image == Container::flac) image = fixtures::make_flac(wav, dir_ / "album.flac");
        if (c.image == Container::mp4) image = fixtures::make_alac(wav, dir_ / "album.m4a");
        // Where the image is the WAV itself the two paths are equal and nothing may be removed.
        // Otherwise the raw material goes, or the count of files at the end of the test would be
        // one too high.
        if (image != wav) fs::remove(wav);
        // The local variable already hides the method of the same name inside its own initialiser,
        // so the call needs this->.
        const std::vector<std::string>& titles = this->titles(c.sheet);
        // Rippers rename images: a sheet naming album.wav counts for album.flac.
        const std::string text = sheet_text("album.wav", titles, c.hidden);
        switch (c.sheet) {
            case Sheet::beside_utf8:
                fixtures::write_bytes(dir_ / "album.cue", text);
                break;
            case Sheet::beside_bom:
                // The three bytes are the UTF-8 byte order mark. If it were read as part of the
                // first line, that line's command would not be recognised.
                fixtures::write_bytes(dir_ / "album.cue", "\xEF\xBB\xBF" + text);
                break;
            case Sheet::beside_cp1251:
                fixtures::write_bytes(dir_ / "album.cue", fixtures::encoded(text, "WINDOWS-1251"));
                break;
            case Sheet::beside_gbk:
                fixtures::write_bytes(dir_ / "album.cue", fixtures::encoded(text, "GBK"));
                break;
            case Sheet::block: {
                // Outside the image's folder, so that only the block describes it.
                const fs::path sheet = dir_ / "elsewhere.txt";
                fixtures::write_bytes(sheet, text);
                // An EXPECT and not an ASSERT, because a fatal assertion returns without a value
                // and this method returns a path.
                EXPECT_EQ(
                    fixtures::run_command(
                        {"metaflac", "--import-cuesheet-from=" + sheet.string(), image.string()}),
                    0);
                // Once the text file is gone, the block is the only sheet left, and the file does
                // not disturb the later count.
                fs::remove(sheet);
                break;
            }
            // The tag holds the sheet's text as it stands, titles included. So this case goes
            // through the checks of titled names, while the block case does not.
            case Sheet::comment: {
                const fs::path sheet = dir_ / "elsewhere.txt";
                fixtures::write_bytes(sheet, text);
                EXPECT_EQ(fixtures::run_command({"metaflac",
                                                 "--set-tag-from-file=CUESHEET=" + sheet.string(),
                                                 image.string()}),
                          0);
                fs::remove(sheet);
                break;
            }
        }
        return image;
    }

    // Matches titles to the encoding under test. Both make_image and the test body call it, so the
    // names expected are those written into the sheet.
    static const std::vector<std::string>& titles(Sheet sheet) {
        return sheet == Sheet::beside_cp1251 ? kCyrillic
               : sheet == Sheet::beside_gbk  ? kChinese
                                             : kLatin;
    }

    fixtures::TempDir dir_;
};

// Runs one image through planning and conversion with splitting switched on, whatever the caller's
// options say, and gathers the results in the order they are reported. A sheet that cannot be used
// gives one result for the image, a usable one gives a result per track.
std::vector<PlannedConversion> split_run(const fs::path& image, FormatType to,
                                         const ConversionOptions& extra = {}, int jobs = 2) {
    ConversionOptions options = extra;
    options.split_tracks = true;
    std::vector<PlannedConversion> done;
    BatchCallbacks callbacks;
    callbacks.on_result = [&](int, const PlannedConversion& file) { done.push_back(file); };
    // No output folder is given, so the tracks land beside the image. The tests that look for
    // leftovers in the image's folder depend on this.
    run_batch(plan_batch(fixtures::inspected({image}), to, std::nullopt, options), jobs, {},
              callbacks);
    return done;
}

TEST_P(SplitImage, TracksJoinedAreTheImage) {
    const SplitCase& c = GetParam();
    if (c.to == FormatType::cd_wav && !CD_WAV_AVAILABLE)
        GTEST_SKIP() << "this build has no CD WAV conversion";
    const fs::path image = make_image(c);
    // Interleaved samples of a stereo image, so frame n starts at element 2n. The factors of 2
    // below all come from this.
    const std::vector<std::int32_t> whole = fixtures::decode_s32(image);
    ASSERT_FALSE(whole.empty());
    const std::vector<PlannedConversion> tracks = split_run(image, c.to, {}, 2);
    const std::vector<long long> begin = starts(c.hidden);
    // Fatal, because the loop uses the track's index to look up its start.
    ASSERT_EQ(tracks.size(), begin.size());
    // The count offered before any conversion has to agree with the tracks really made, the hidden
    // one included.
    EXPECT_EQ(album_track_count(fixtures::inspected({image})[0]), static_cast<int>(begin.size()));
    // CD WAV keeps the samples only if the image is 16-bit at 44100 Hz already. From 96000 Hz and
    // 24 bits they are new samples, and the length is all that can be compared.
    const bool exact =
        c.to != FormatType::cd_wav || (c.rate == 44100 && c.encoding == WavEncoding::pcm16);
    const long long total = static_cast<long long>(whole.size()) / 2;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const PlannedConversion& track = tracks[i];
        ASSERT_EQ(track.result.status, ConversionStatus::ok)
            << track.result.reason.value_or("") << " (" << track.result.output_file << ")";
        ASSERT_TRUE(track.result.track);
        // Numbers follow the sheet, not the position in the list: with a hidden stretch the first
        // result is track 0, otherwise it is track 1.
        EXPECT_EQ(*track.result.track, c.hidden ? static_cast<int>(i) : static_cast<int>(i + 1));
        // Multiplying before dividing keeps the position exact: 95 * 44100 / 75 is 55860, whereas
        // 95 / 75 would first be cut to 1. The rates used are multiples of 75 (588, 640 and 1280
        // samples per CD frame), so nothing is rounded.
        const long long first = begin[i] * c.rate / 75;
        // A track ends where the next begins, so the parts join without gap or overlap. At 44100
        // Hz track 2 covers frames 55860 to 109956, and track 3 takes what remains of the decoded
        // audio.
        const long long end = i + 1 < begin.size() ? begin[i + 1] * c.rate / 75 : total;
        const std::vector<std::int32_t> got = fixtures::decode_s32(*track.output);
        if (!exact) {
            // The length scaled to 44100 Hz: at 96000 Hz track 1 has 95 * 1280 = 121600 frames,
            // which become 55860. One frame of difference is allowed for the resampler.
            const double expected = static_cast<double>(end - first) * 44100 / c.rate;
            EXPECT_NEAR(static_cast<double>(got.size()) / 2, expected, 1.0) << *track.output;
            continue;
        }
        // Frames are doubled to reach elements: track 2 at 44100 Hz is taken from element 111720
        // up to, but not including, 219912.
        const std::vector<std::int32_t> part(whole.begin() + first * 2, whole.begin() + end * 2);
        ASSERT_EQ(got.size(), part.size()) << *track.output;
        EXPECT_TRUE(got == part) << *track.output << " differs from its part of the image";
    }
    // The names: "NN - Title", a "/" made "_", or the image's stem without a title (a
    // CUESHEET block has none).
    const std::vector<std::string>& titles = this->titles(c.sheet);
    const std::string ext = std::string(extension_of(format_facts(c.to).container));
    // CD WAV output carries this mark before the extension, as in "01 - Prelude_cd.wav".
    const std::string cd = c.to == FormatType::cd_wav ? "_cd" : "";
    // Both cases have a first track without a title: the hidden stretch has none in the sheet, and
    // the block holds none for any track. They end here, so neither the titled names nor the count
    // of files is checked for them.
    if (c.hidden || c.sheet == Sheet::block) {
        EXPECT_EQ(fs::path(*tracks[0].output).filename(),
                  (c.hidden ? "album - 00" : "album - 01") + cd + ext);
        return;
    }
    // Of the three lists only the Latin one has a slash in its second title. The expected file is
    // then "02 - Air _ Sarabande" with its extension.
    const std::string second = titles[1] == "Air / Sarabande" ? "Air _ Sarabande" : titles[1];
    EXPECT_EQ(fs::path(*tracks[0].output).filename().string(), "01 - " + titles[0] + cd + ext);
    EXPECT_EQ(fs::path(*tracks[1].output).filename().string(), "02 - " + second + cd + ext);
    // Nothing but the image, its sheet and the tracks is left.
    std::size_t files = 0;
    // The entries themselves are not looked at, only counted, hence the attribute against an
    // unused variable.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.path())) ++files;
    // Three tracks with a sheet beside the image make five files, and with the sheet in a tag
    // four. A temporary file that was not removed would raise the count.
    EXPECT_EQ(files, tracks.size() + 1 + (fs::exists(dir_ / "album.cue") ? 1 : 0));
}

// The cases cover each kind of sheet, each container as image and each target format. The two CD
// WAV cases differ on purpose: the first must keep every sample, the second can be judged by
// length alone.
INSTANTIATE_TEST_SUITE_P(
    Sheets, SplitImage,
    testing::Values(SplitCase{"FlacUtf8ToFlac", Container::flac, 44100, WavEncoding::pcm16,
                              Sheet::beside_utf8, FormatType::flac},
                    SplitCase{"WavBomToWav", Container::wav, 48000, WavEncoding::pcm24,
                              Sheet::beside_bom, FormatType::wav},
                    SplitCase{"FlacWindows1251ToWav", Container::flac, 96000, WavEncoding::pcm24,
                              Sheet::beside_cp1251, FormatType::wav},
                    SplitCase{"WavGbkToFlac", Container::wav, 44100, WavEncoding::pcm16,
                              Sheet::beside_gbk, FormatType::flac},
                    SplitCase{"FlacBlockToFlac", Container::flac, 44100, WavEncoding::pcm16,
                              Sheet::block, FormatType::flac},
                    SplitCase{"Flac48kBlockToWav", Container::flac, 48000, WavEncoding::pcm24,
                              Sheet::block, FormatType::wav},
                    SplitCase{"FlacCommentToAlac", Container::flac, 48000, WavEncoding::pcm16,
                              Sheet::comment, FormatType::alac},
                    SplitCase{"AlacToFlac", Container::mp4, 44100, WavEncoding::pcm16,
                              Sheet::beside_utf8, FormatType::flac},
                    SplitCase{"HiddenTrack", Container::flac, 44100, WavEncoding::pcm16,
                              Sheet::beside_utf8, FormatType::flac, true},
                    SplitCase{"CdWavFromCdWav", Container::wav, 44100, WavEncoding::pcm16,
                              Sheet::beside_utf8, FormatType::cd_wav},
                    SplitCase{"CdWavFrom96k", Container::flac, 96000, WavEncoding::pcm24,
                              Sheet::beside_utf8, FormatType::cd_wav}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// Every field mutagen reads, by its stored name, with its first value.
std::map<std::string, std::string> mutagen_fields(const fs::path& file) {
    // The tool prints a list with one entry per file, whose fields are pairs of a name and a list
    // of values. Reading with at() throws on another shape, so a change in the tool fails the test
    // instead of passing as an empty map.
    const auto dump = nlohmann::json::parse(
        fixtures::command_output(fixtures::mutagen_tool({"dump-all", file.string()})));
    // Keys keep the case in which they are stored, so "title" and "TITLE" are different lookups. A
    // name that occurs twice keeps its last entry.
    std::map<std::string, std::string> fields;
    for (const auto& field : dump.at(0).at("fields"))
        fields[field.at(0).get<std::string>()] = field.at(1).at(0).get<std::string>();
    return fields;
}

// Gives the image tags that contradict the sheet, so that each test can tell from a value which of
// the two it came from.
class SplitTags : public testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test sees the empty image
        // path.
        if (!TAGGER_AVAILABLE) GTEST_SKIP() << "this build writes no tags";
        const fs::path wav =
            fixtures::make_wav(dir_.path(), "src.wav", 44100, 2, WavEncoding::pcm16, 3.0);
        image_ = fixtures::make_flac(wav, dir_ / "album.flac");
        fs::remove(wav);
        fixtures::write_bytes(dir_ / "cover.png", fixtures::png_image(2, 2));
        // The image's own tags: a title and an artist the sheet replaces, and a cover.
        ASSERT_EQ(fixtures::run_command(fixtures::mutagen_tool({"write-basic", image_.string(),
                                                                (dir_ / "cover.png").string(),
                                                                "Whole Image", "Image Artist"})),
                  0);
        std::string text = sheet_text("album.flac", kLatin);
        // Catalogue number and ISRC are added here and not in sheet_text, so the plain sheet text
        // carries neither.
        text.insert(0, "CATALOG 1234567890123\n");
        // The line goes into track 1's section, ahead of its index, so the other tracks have no
        // ISRC. The search relies on the sheet without a hidden track: with one, that index line
        // does not exist and insert would throw.
        text.insert(text.find("    INDEX 01 00:00:00"), "    ISRC GBAYE0000001\n");
        fixtures::write_bytes(dir_ / "album.cue", text);
        // The picture is embedded by now and need not stay beside the image.
        fs::remove(dir_ / "cover.png");
    }
    fixtures::TempDir dir_;
    fs::path image_;
};

// The fixed set, written as FLAC's comments are: named in lower case.
TEST_F(SplitTags, TheSheetGoesOverTheImagesTags) {
    const std::vector<PlannedConversion> tracks = split_run(image_, FormatType::flac);
    ASSERT_EQ(tracks.size(), 3u);
    // Track 1 has no PERFORMER of its own, so its artist is the album's "Ensemble" and not the
    // image's "Image Artist". The number is stored as "1", although the file name is padded to
    // "01".
    const auto one = mutagen_fields(*tracks[0].output);
    EXPECT_EQ(one.at("title"), "Prelude");
    EXPECT_EQ(one.at("artist"), "Ensemble");
    EXPECT_EQ(one.at("album"), "Suite");
    EXPECT_EQ(one.at("albumartist"), "Ensemble");
    EXPECT_EQ(one.at("genre"), "Chamber Music");
    EXPECT_EQ(one.at("date"), "2001");
    EXPECT_EQ(one.at("tracknumber"), "1");
    // Only in all-tags mode.
    EXPECT_FALSE(one.contains("ISRC") || one.contains("isrc"));
    // A PERFORMER inside a track goes before the album's.
    const auto two = mutagen_fields(*tracks[1].output);
    EXPECT_EQ(two.at("artist"), "Soloist");
    EXPECT_EQ(two.at("tracknumber"), "2");
    EXPECT_EQ(mutagen_fields(*tracks[2].output).at("title"), "Gigue");
    // The image's cover on every track.
    for (const PlannedConversion& track : tracks) {
        const std::string basic =
            fixtures::command_output(fixtures::mutagen_tool({"read-basic", *track.output}));
        EXPECT_NE(basic.find("|1|"), std::string::npos) << basic;
    }
}

// The image's own sheet and loudness are the whole image's, no track's.
TEST_F(SplitTags, AllTagsCarryIsrcAndCatalog) {
    // The embedded sheet has no ISRC or catalogue number, so the values checked below can only
    // come from the sheet beside the image. LABEL is the control: it shows that the image's other
    // tags are carried while its sheet and loudness are dropped.
    ASSERT_EQ(fixtures::run_command({"metaflac", "--set-tag=REPLAYGAIN_TRACK_GAIN=-3.00 dB",
                                     "--set-tag=CUESHEET=" + sheet_text("album.flac", kLatin),
                                     "--set-tag=LABEL=Kept", image_.string()}),
              0);
    ConversionOptions options;
    options.all_tags = true;
    const std::vector<PlannedConversion> tracks = split_run(image_, FormatType::flac, options);
    ASSERT_EQ(tracks.size(), 3u);
    const auto one = mutagen_fields(*tracks[0].output);
    EXPECT_EQ(one.at("ISRC"), "GBAYE0000001");
    EXPECT_EQ(one.at("CATALOGNUMBER"), "1234567890123");
    EXPECT_EQ(one.at("TRACKNUMBER"), "1");
    // No line of the sheet states a total, so 3 is the number of its tracks.
    EXPECT_EQ(one.at("TRACKTOTAL"), "3");
    EXPECT_EQ(one.at("LABEL"), "Kept");
    EXPECT_FALSE(one.contains("CUESHEET"));
    EXPECT_FALSE(one.contains("REPLAYGAIN_TRACK_GAIN"));
    // An ISRC belongs to one track and must not spread to the next.
    EXPECT_FALSE(mutagen_fields(*tracks[1].output).contains("ISRC"));
}

// Builds a FLAC image for each test, which then writes its own sheets and checks either that the
// right sheet was chosen or that a failed run left nothing beside the image.
class SplitFailure : public testing::Test {
  protected:
    // Three seconds hold all three tracks of the sheet. A shorter length puts the start of track 3
    // beyond the audio.
    fs::path flac_image(const std::string& name = "album.flac", double seconds = 3.0) {
        const fs::path wav =
            fixtures::make_wav(dir_.path(), "src.wav", 44100, 2, WavEncoding::pcm16, seconds);
        const fs::path image = fixtures::make_flac(wav, dir_ / name);
        fs::remove(wav);
        return image;
    }
    // Every file in the folder but the image and sheets: what a run left.
    std::vector<std::string> left_over(const fs::path& image) {
        // Tracks are written to this same folder, so an empty answer means that neither a finished
        // track nor a temporary file remains. Subfolders are not searched.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path()))
            if (entry.path() != image && entry.path().extension() != ".cue")
                names.push_back(entry.path().filename().string());
        return names;
    }
    fixtures::TempDir dir_;
};

// Two seconds are 150 CD frames and track 3 starts at 187. The fault is found in the sheet as a
// whole, so there is one failed result for the image and not one per track.
TEST_F(SplitFailure, ATrackPastTheEndFailsTheImage) {
    const fs::path image = flac_image("album.flac", 2.0);
    fixtures::write_bytes(dir_ / "album.cue", sheet_text("album.flac", kLatin));
    const std::vector<PlannedConversion> done = split_run(image, FormatType::flac);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].result.status, ConversionStatus::failed);
    EXPECT_EQ(failure_text(done[0].result),
              "Conversion failed: cue sheet album.cue: track 3 starts after the audio ends");
    EXPECT_TRUE(left_over(image).empty());
}

TEST_F(SplitFailure, TwoSheetsWithoutTheImagesNameFail) {
    const fs::path image = flac_image();
    fixtures::write_bytes(dir_ / "a.cue", sheet_text("album.flac", kLatin));
    // The upper-case name shows that the match ignores case: if it did not, a.cue would be the
    // only candidate and the image would be split.
    fixtures::write_bytes(dir_ / "b.cue", sheet_text("ALBUM.FLAC", kLatin));
    const std::vector<PlannedConversion> done = split_run(image, FormatType::wav);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(failure_text(done[0].result),
              "Conversion failed: cue sheets a.cue, b.cue all name album.flac, and none has its "
              "name");
    EXPECT_TRUE(left_over(image).empty());
}

TEST_F(SplitFailure, OfTwoSheetsTheOneOfTheImagesNameWins) {
    const fs::path image = flac_image();
    std::string other = sheet_text("album.flac", kLatin);
    // Cutting from track 3 to the end leaves two tracks, so the number of results tells which
    // sheet was used: three mean album.cue, two would mean a.cue.
    other.erase(other.find("  TRACK 03"));
    fixtures::write_bytes(dir_ / "a.cue", other);
    fixtures::write_bytes(dir_ / "album.cue", sheet_text("album.flac", kLatin));
    EXPECT_EQ(split_run(image, FormatType::wav).size(), 3u);
}

// A sheet beside the image wins over the one inside it.
TEST_F(SplitFailure, TheSheetBesideWinsOverTheEmbeddedOne) {
    const fs::path image = flac_image();
    const fs::path block = dir_ / "block.txt";
    // The embedded sheet has two tracks and the one beside the image three, so the count of
    // results again shows which was read.
    std::string two = sheet_text("album.flac", kLatin);
    two.erase(two.find("  TRACK 03"));
    fixtures::write_bytes(block, two);
    ASSERT_EQ(fixtures::run_command(
                  {"metaflac", "--import-cuesheet-from=" + block.string(), image.string()}),
              0);
    fs::remove(block);
    fixtures::write_bytes(dir_ / "album.cue", sheet_text("album.flac", kLatin));
    EXPECT_EQ(split_run(image, FormatType::wav).size(), 3u);
}

// Tracks cut already (a sheet of several files) and images without a sheet convert whole.
TEST_F(SplitFailure, WithoutASheetOfItsOwnTheFileConvertsWhole) {
    const fs::path image = flac_image();
    fixtures::write_bytes(dir_ / "album.cue",
                          "FILE \"album.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                          "FILE \"other.flac\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    const std::vector<PlannedConversion> done = split_run(image, FormatType::wav);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].result.status, ConversionStatus::ok);
    // Splitting was asked for, yet the result has no track number and the output takes the image's
    // plain name. The count of album tracks is empty too, rather than 1.
    EXPECT_FALSE(done[0].result.track);
    EXPECT_EQ(fs::path(*done[0].output).filename(), "album.wav");
    EXPECT_FALSE(album_track_count(fixtures::inspected({image})[0]));
}

// Damage in the middle of the image fails every track, those before it too: none is left.
TEST_F(SplitFailure, ADamagedImageLeavesNoTrack) {
    const fs::path image = flac_image();
    std::string bytes = fixtures::read_bytes(image);
    // Flips bits in 64 bytes three quarters of the way into the file. Each byte changes, as the
    // mask is not zero, but the length and the headers at the start stay as they were, so the
    // image can still be planned as three tracks.
    for (std::size_t i = bytes.size() * 3 / 4; i < bytes.size() * 3 / 4 + 64; ++i) bytes[i] ^= 0x5A;
    fixtures::write_bytes(image, bytes);
    fixtures::write_bytes(dir_ / "album.cue", sheet_text("album.flac", kLatin));
    const std::vector<PlannedConversion> done = split_run(image, FormatType::wav);
    // The sheet itself is usable, so each track has its own failed result, unlike the faults of a
    // sheet, which give one for the image.
    ASSERT_EQ(done.size(), 3u);
    for (const PlannedConversion& track : done) {
        EXPECT_EQ(track.result.status, ConversionStatus::failed) << track.result.output_file;
        EXPECT_TRUE(track.result.reason && !track.result.reason->empty());
    }
    EXPECT_TRUE(left_over(image).empty());
}

// A FLAC's MD5 is checked at its end: until then no track takes its final name, and a mismatch
// fails them all.
TEST_F(SplitFailure, AnMd5MismatchLeavesNoTrack) {
    if (!SNDFILE_AVAILABLE) GTEST_SKIP() << "ffmpeg's FLAC decoder checks no MD5";
    const fs::path image = flac_image();
    std::string bytes = fixtures::read_bytes(image);
    // "fLaC", the block header, then the signature at byte 18 of STREAMINFO.
    bytes[8 + 18] = static_cast<char>(bytes[8 + 18] ^ 0xFF);
    // The audio is untouched, so every frame decodes and the mismatch shows only after the last
    // one. By then all three tracks have been converted, which is what makes this a test of
    // holding back the final names.
    fixtures::write_bytes(image, bytes);
    fixtures::write_bytes(dir_ / "album.cue", sheet_text("album.flac", kLatin));
    const std::vector<PlannedConversion> done = split_run(image, FormatType::wav);
    ASSERT_EQ(done.size(), 3u);
    for (const PlannedConversion& track : done) {
        EXPECT_EQ(track.result.status, ConversionStatus::failed) << track.result.output_file;
        EXPECT_NE(track.result.reason.value_or("").find("MD5"), std::string::npos)
            << track.result.reason.value_or("");
    }
    EXPECT_TRUE(left_over(image).empty());
}

// A track left out (its name taken, --existing skip) is passed over in the image's one reading;
// the tracks after it are still their parts. Two images go to two workers, in list order.
TEST_F(SplitFailure, SkippedTracksAndTwoImagesKeepEveryPartExact) {
    const fs::path first = flac_image("album.flac");
    // A folder of its own lets the second image have a sheet called album.cue as well, and keeps
    // its tracks apart from the first image's, whose names are the same.
    fs::create_directory(dir_ / "second");
    const fs::path wav =
        fixtures::make_wav(dir_ / "second", "album.wav", 48000, 2, WavEncoding::pcm24, 3.0);
    fixtures::write_bytes(dir_ / "album.cue", sheet_text("album.flac", kLatin));
    fixtures::write_bytes(dir_ / "second" / "album.cue", sheet_text("album.wav", kLatin));
    // This is the name the first track of the first image would take. The second image writes to
    // its own folder and is not affected.
    fixtures::write_bytes(dir_ / "01 - Prelude.wav", "someone's file");
    ConversionOptions options;
    options.split_tracks = true;
    options.existing = ExistingOutput::skip;
    std::vector<PlannedConversion> done;
    BatchCallbacks callbacks;
    callbacks.on_result = [&](int, const PlannedConversion& file) { done.push_back(file); };
    run_batch(plan_batch(fixtures::inspected({first, wav}), FormatType::wav, std::nullopt, options),
              2, {}, callbacks);
    // Two images of three tracks each. Results 0 to 2 belong to the first image and 3 to 5 to the
    // second, even though two workers share them.
    ASSERT_EQ(done.size(), 6u);
    EXPECT_EQ(done[0].result.status, ConversionStatus::skipped);
    for (std::size_t i = 0; i < done.size(); ++i)
        EXPECT_EQ(done[i].result.input_file, i < 3 ? "album.flac" : "album.wav") << i;
    const std::vector<std::pair<fs::path, int>> images = {{first, 44100}, {wav, 48000}};
    for (std::size_t image = 0; image < 2; ++image) {
        const std::vector<std::int32_t> whole = fixtures::decode_s32(images[image].first);
        const int rate = images[image].second;
        // The first image starts at its second track, because the file under the first track's
        // name is the text written above and not audio.
        for (std::size_t t = image == 0 ? 1 : 0; t < 3; ++t) {
            const PlannedConversion& track = done[image * 3 + t];
            ASSERT_EQ(track.result.status, ConversionStatus::ok)
                << track.result.reason.value_or("");
            // The rates differ, so the same sheet gives other positions: track 2 starts at frame
            // 55860 in the first image and at 60800 in the second.
            const long long from = starts(false)[t] * rate / 75;
            const long long to =
                t < 2 ? starts(false)[t + 1] * rate / 75 : static_cast<long long>(whole.size()) / 2;
            const std::vector<std::int32_t> part(whole.begin() + from * 2, whole.begin() + to * 2);
            EXPECT_TRUE(fixtures::decode_s32(*track.output) == part) << *track.output;
        }
    }
}

// A stop in the middle of the image ends it: the track done already goes too.
TEST_F(SplitFailure, AStopLeavesNoTrack) {
    const fs::path image = flac_image();
    fixtures::write_bytes(dir_ / "album.cue", sheet_text("album.flac", kLatin));
    ConversionOptions options;
    options.split_tracks = true;
    std::stop_source stop;
    BatchHooks hooks;
    // With one worker the tracks of the image are converted in order, so the first report for
    // index 1 means that track 1 has all its samples. Later requests to stop change nothing.
    hooks.frames_done = [&](int index, long long) {
        if (index == 1) stop.request_stop();
    };
    std::vector<PlannedConversion> done;
    BatchCallbacks callbacks;
    callbacks.on_result = [&](int, const PlannedConversion& file) { done.push_back(file); };
    run_batch(plan_batch(fixtures::inspected({image}), FormatType::wav, std::nullopt, options), 1,
              stop.get_token(), callbacks, hooks);
    ASSERT_EQ(done.size(), 3u);
    // The finished track is reported as cancelled as well, so no result claims a file that was
    // taken away.
    for (const PlannedConversion& track : done)
        EXPECT_EQ(track.result.status, ConversionStatus::cancelled) << track.result.output_file;
    EXPECT_TRUE(left_over(image).empty());
}

// Verification compares each track with its part of the image, a FLAC image's read in-process
// and an ALAC image's decoded by ffmpeg.
TEST_F(SplitFailure, VerifiedTracksSayWhatWasCompared) {
    struct Case {
        fs::path image;
        FormatType to;
        const char* note;
    };
    const fs::path flac = flac_image();
    // Made from the FLAC image, so both hold the same audio and both have the stem that album.cue
    // matches.
    const fs::path alac = fixtures::make_alac(flac, dir_ / "album.m4a");
    std::vector<Case> cases = {{flac, FormatType::wav, "Verified: identical audio"},
                               {alac, FormatType::flac, "Verified: identical audio"}};
    // CD WAV is expected to report the weaker check of length and channels, even from a 16-bit
    // source at 44100 Hz.
    if (CD_WAV_AVAILABLE)
        cases.push_back({alac, FormatType::cd_wav,
                         "Verified: the source's length and channels, no sample wrapped"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image.filename().string() + " to " + std::to_string(int(c.to)));
        // Both images share one sheet file, so it is rewritten to name the image of the current
        // case. The tracks of the cases do not collide, as they end in ".wav", ".flac" and
        // "_cd.wav".
        fixtures::write_bytes(dir_ / "album.cue", sheet_text(c.image.filename().string(), kLatin));
        ConversionOptions options;
        options.verify = true;
        const std::vector<PlannedConversion> done = split_run(c.image, c.to, options);
        ASSERT_EQ(done.size(), 3u);
        for (const PlannedConversion& track : done) {
            ASSERT_EQ(track.result.status, ConversionStatus::ok)
                << track.result.reason.value_or("");
            EXPECT_EQ(track.result.notes.back(), c.note);
        }
    }
}

}  // namespace
