// --name: outputs named and filed by their sources' tags. Tagged FLAC, ALAC and WAV sources
// convert into the tree the template says, their tags read back by mutagen; names taken, a second
// run with --existing skip, the plan and JSON, an album image's tracks, CD WAV and templates that
// cannot name anything.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <sstream>

#include "availability.h"
#include "cli_run.h"
#include "support/fixtures.h"
#include "support/mutagen.h"

namespace {

namespace fs = std::filesystem;
using fixtures::WavEncoding;
using nlohmann::json;
using Tags = std::map<std::string, std::string>;

// Square brackets hold a part that vanishes whole when its field has no value, and `:02` pads to
// two digits: disc 2, track 3, "Intro" give "2-03 Intro", and without a disc the name starts at
// the track number. With no track number either, the blank after it goes too, leaving just the
// title.
constexpr const char* kLibrary = "{albumartist}/{album}/[{discnumber}-]{tracknumber:02} {title}";

// A short source of a kind ("flac", "alac", "wav") with these tags (title, artist, albumartist,
// album, tracknumber, discnumber), each written in its container's usual form by another tool.
fs::path tagged_source(const fs::path& folder, const std::string& stem, const std::string& kind,
                       const Tags& tags) {
    // Every kind starts from this WAV: FLAC and ALAC are encoded from it, and for "wav" it is the
    // source itself.
    const fs::path wav = fixtures::make_wav(folder, stem + ".wav", 44100, 2, WavEncoding::pcm16);
    fs::path source = wav;
    if (kind == "flac") {
        source = fixtures::make_flac(wav, folder / (stem + ".flac"));
        for (const auto& [key, value] : tags)
            EXPECT_EQ(fixtures::run_command(
                          {"metaflac", "--set-tag=" + key + "=" + value, source.string()}),
                      0);
    } else if (kind == "alac") {
        source = fixtures::make_alac(wav, folder / (stem + ".m4a"));
        // Only the text fields are looked up here; track and disc numbers take the branch below.
        // `at` throws for a key in neither place, so a new tag needs an entry before a case may
        // use it.
        const std::map<std::string, std::string> atoms = {{"title", "\u00a9nam"},
                                                          {"artist", "\u00a9ART"},
                                                          {"albumartist", "aART"},
                                                          {"album", "\u00a9alb"}};
        json wanted = {{"atoms", json::object()}};
        for (const auto& [key, value] : tags) {
            // MP4 keeps these two as pairs of number and total, not as text: track "1" becomes
            // [[1, 0]], where 0 means no total is given. `std::stoi` throws on a value that
            // doesn't start with a number.
            if (key == "tracknumber" || key == "discnumber")
                wanted["atoms"][key == "tracknumber" ? "trkn" : "disk"] =
                    json::array({json::array({std::stoi(value), 0})});
            else
                wanted["atoms"][atoms.at(key)] = json::array({value});
        }
        EXPECT_EQ(fixtures::run_command(
                      fixtures::mutagen_tool({"write-mp4", source.string(), wanted.dump()})),
                  0);
    } else {
        // ID3 stores numbers as text as well, so all six fields go the same way: track "7" is
        // written as TRCK "7".
        const std::map<std::string, std::string> frames = {
            {"title", "TIT2"}, {"artist", "TPE1"},      {"albumartist", "TPE2"},
            {"album", "TALB"}, {"tracknumber", "TRCK"}, {"discnumber", "TPOS"}};
        json wanted = {{"frames", json::array()}};
        for (const auto& [key, value] : tags)
            wanted["frames"].push_back(json::array({frames.at(key), value}));
        // An untagged case leaves the WAV exactly as it was made, with no empty tag block added,
        // so it tests a file that has no tags at all.
        if (!tags.empty()) {
            EXPECT_EQ(fixtures::run_command(
                          fixtures::mutagen_tool({"write-id3", source.string(), wanted.dump()})),
                      0);
        }
    }
    // The intermediate WAV has to go, because NamesFromTags converts the whole folder: left beside
    // track01.flac it would be a second input and upset the expectation of exactly one output.
    if (source != wav) fs::remove(wav);
    return source;
}

// The output's title as mutagen reads it, whatever the container calls it.
std::string stored_title(const fs::path& file) {
    const std::string output =
        fixtures::command_output(fixtures::mutagen_tool({"dump-all", file.string()}));
    // `json::parse` throws on empty text, so a dump that printed nothing is answered as no title
    // and the caller's comparison reports it.
    if (output.empty()) return "";
    const json dump = json::parse(output);
    // The dump holds one entry per file, whose fields are pairs of a name and a list of values.
    // The first field with one of these names and at least one value wins: FLAC uses the plain
    // names, MP4 the third, ID3 the last.
    for (const json& field : dump[0]["fields"])
        for (const char* name : {"title", "TITLE", "\u00a9nam", "TIT2"})
            if (field[0] == name && !field[1].empty()) return field[1][0].get<std::string>();
    return "";
}

// Paths are relative to folder, with forward slashes, and sorted because directory iteration has
// no fixed order; this lets tests compare whole lists. Folders themselves are not listed, and a
// missing folder throws.
std::vector<std::string> files_below(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), folder).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

// The source is always called track01, which is why that stem shows up in `output` where a case
// has no title. `output` carries the extension too, so format "alac" goes with ".m4a".
struct TaggedCase {
    const char* name;
    const char* kind;  // the source's container
    Tags tags;
    const char* format;  // a format other than the source's
    const char* output;  // below the output folder
};

// GoogleTest finds this by the argument's namespace, so it must stay beside the type; without it a
// failing case would be printed as raw bytes.
void PrintTo(const TaggedCase& c, std::ostream* out) {
    *out << c.name;
}

// GoogleTest builds a new fixture object for each case, so no case sees another's files in `dir_`.
class NamesFromTags : public testing::TestWithParam<TaggedCase> {
  protected:
    fixtures::TempDir dir_;
};

TEST_P(NamesFromTags, FileOutputsWhereTheTemplateSays) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "this build reads no tags";
    const TaggedCase& c = GetParam();
    tagged_source(dir_.path(), "track01", c.kind, c.tags);
    const CliRun run =
        run_cli(dir_.path(), {"--to", c.format, "--out", "out", "--name", kLibrary, "."});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Comparing the whole list also catches a stray extra file, not just a missing or misplaced
    // one.
    EXPECT_EQ(files_below(dir_ / "out"), std::vector<std::string>{c.output});
    EXPECT_NE(run.out.find(std::string(" \u2192 ") + c.output + "\n"), std::string::npos)
        << run.out;
    // A title made up for the name must not end up in the tags: WavWithoutTitleOrAlbum is filed as
    // "07 track01.flac", yet its stored title has to read back empty.
    const auto title = c.tags.find("title");
    EXPECT_EQ(stored_title(dir_ / "out" / c.output), title == c.tags.end() ? "" : title->second);
}

// Between them the cases pin the fallbacks: albumartist falls back to artist, then to "Unknown
// Artist"; album to "Unknown Album"; title to the source's stem. A slash inside a tag becomes "_",
// so "AC/DC: Live" stays one name instead of opening a folder, while the colon is kept. The
// lambda's names must be unique and alphanumeric for GoogleTest.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamesFromTags,
    testing::Values(
        TaggedCase{"FlacWithEveryField",
                   "flac",
                   {{"title", "Intro"},
                    {"artist", "Singer"},
                    {"albumartist", "Band"},
                    {"album", "First"},
                    {"tracknumber", "3"},
                    {"discnumber", "2"}},
                   "alac",
                   "Band/First/2-03 Intro.m4a"},
        TaggedCase{"AlacWithoutDiscOrAlbumArtist",
                   "alac",
                   {{"title", "AC/DC: Live"},
                    {"artist", "Singer"},
                    {"album", "First"},
                    {"tracknumber", "1"}},
                   "flac",
                   "Singer/First/01 AC_DC: Live.flac"},
        TaggedCase{"WavWithoutTitleOrAlbum",
                   "wav",
                   {{"artist", "Singer"}, {"tracknumber", "7"}},
                   "flac",
                   "Singer/Unknown Album/07 track01.flac"},
        TaggedCase{"FlacNonAscii",
                   "flac",
                   {{"title", "Svefn-g-englar \u6771\u4eac"},
                    {"albumartist", "Sigur R\u00f3s"},
                    {"album", "\u00c1g\u00e6tis byrjun"},
                    {"tracknumber", "2"},
                    {"discnumber", "1"}},
                   "wav",
                   "Sigur R\u00f3s/\u00c1g\u00e6tis byrjun/1-02 Svefn-g-englar \u6771\u4eac.wav"},
        TaggedCase{
            "WavWithoutTags", "wav", {}, "alac", "Unknown Artist/Unknown Album/track01.m4a"}),
    [](const testing::TestParamInfo<TaggedCase>& info) { return std::string(info.param.name); });

class NameCli : public testing::Test {
  protected:
    fixtures::TempDir dir_;
};

// Names made up from tags are cut to fit a name's 255 bytes, keeping the extension.
TEST_F(NameCli, ALongTitleIsCutToFit) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "this build reads no tags";
    // With "01 " before it and ".wav" after it, this title would make a name of 307 bytes.
    const std::string title(300, 'x');
    tagged_source(dir_.path(), "song", "flac", {{"title", title}, {"tracknumber", "1"}});
    const CliRun run = run_cli(dir_.path(), {"--to", "wav", "--out", "out", "--name",
                                             "{tracknumber:02} {title}", "song.flac"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<std::string> files = files_below(dir_ / "out");
    ASSERT_EQ(files.size(), 1u);
    // The cut falls at the title's end: the track number in front and the extension behind both
    // survive.
    EXPECT_TRUE(files[0].starts_with("01 xxxx") && files[0].ends_with("x.wav")) << files[0];
    EXPECT_LE(files[0].size(), 255u - 3);  // room for "_99"
}

// Two files the template names alike: the second takes the next free name, as any output does;
// the plan and the JSON name the same files, and a second run with --existing skip adds nothing.
TEST_F(NameCli, NamesTakenMoveOnAndASecondRunSkips) {
    // Neither file has tags, so both come out as "Unknown Album/Unknown Artist"; the empty {year}
    // takes the blank before it along. Nothing here needs a tag reader, so the test runs in every
    // build.
    for (const char* name : {"a.wav", "b.wav"})
        fixtures::make_wav(dir_.path(), name, 48000, 2, WavEncoding::pcm24);
    const std::vector<std::string> args = {
        "--to", "flac", "--out", "out", "--name", "{album}/{artist} {year}", "a.wav", "b.wav"};
    // `extra` is taken by value and the shared arguments go in front of it, so `args` stays
    // unchanged for the three runs.
    const auto with = [&](std::vector<std::string> extra) {
        extra.insert(extra.begin(), args.begin(), args.end());
        return extra;
    };
    // The plan comes first, while nothing is on disk: "_2" for b.wav can then only come from the
    // name already given to a.wav in the same run.
    const CliRun plan = run_cli(dir_.path(), with({"--dry-run"}));
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(plan.out,
              "[1/2] a.wav \u2192 Unknown Album/Unknown Artist.flac\n"
              "[2/2] b.wav \u2192 Unknown Album/Unknown Artist_2.flac\n");
    EXPECT_FALSE(fs::exists(dir_ / "out"));

    // JSON output is one object per line, and its paths start from the working folder, "out/"
    // included, unlike the plan's, which start below the output folder.
    const CliRun run = run_cli(dir_.path(), with({"--json"}));
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<std::string> outputs;
    for (std::string line; std::getline(lines, line);)
        outputs.push_back(json::parse(line).at("output").get<std::string>());
    EXPECT_EQ(outputs, (std::vector<std::string>{"out/Unknown Album/Unknown Artist.flac",
                                                 "out/Unknown Album/Unknown Artist_2.flac"}));
    EXPECT_EQ(files_below(dir_ / "out"),
              (std::vector<std::string>{"Unknown Album/Unknown Artist.flac",
                                        "Unknown Album/Unknown Artist_2.flac"}));

    // b.wav is now reported under the plain name, not "_2": a file that was there before the run
    // is skipped where it stands, and no further free name is sought.
    const CliRun again = run_cli(dir_.path(), with({"--existing", "skip"}));
    ASSERT_EQ(again.status, 0) << again.err;
    // Both first names were there before this run.
    EXPECT_NE(again.out.find("[2/2] b.wav \u2192 Unknown Album/Unknown Artist.flac\n"),
              std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find("Completed: Success=0, Failed=0, Skipped=2"), std::string::npos)
        << again.out;
    EXPECT_EQ(files_below(dir_ / "out").size(), 2u);
}

// Without --out the tree grows below each input's own folder.
TEST_F(NameCli, FoldersGrowBelowTheInputsFolder) {
    fs::create_directories(dir_ / "in");
    fixtures::make_wav(dir_ / "in", "song.wav", 48000, 2, WavEncoding::pcm24);
    // The brackets enclose the slash along with the disc number, so a source without one gets no
    // empty folder level: the result is "Unknown Album/song.flac".
    const CliRun run =
        run_cli(dir_.path(), {"--to", "flac", "--name", "{album}/[{discnumber}/]{stem}", "in"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("[1/1] song.wav \u2192 Unknown Album/song.flac\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(files_below(dir_ / "in"),
              (std::vector<std::string>{"Unknown Album/song.flac", "song.wav"}));
}

// The "_cd" is added after the template has made the name and before the extension, so {stem}
// "song" gives "song_cd.wav".
TEST_F(NameCli, CdWavKeepsItsSuffix) {
    fixtures::make_wav(dir_.path(), "song.wav", 48000, 2, WavEncoding::pcm24);
    const std::vector<std::string> args = {"--to",   "cd_wav",          "--out",   "out",
                                           "--name", "{artist}/{stem}", "song.wav"};
    std::vector<std::string> dry = args;
    dry.emplace_back("--dry-run");
    // The plan is checked before the skip below, as naming needs no resampler; only the real
    // conversion from 48 kHz does.
    const CliRun plan = run_cli(dir_.path(), dry);
    EXPECT_EQ(plan.out, "[1/1] song.wav \u2192 Unknown Artist/song_cd.wav\n") << plan.err;
    if (!SOXR_AVAILABLE) GTEST_SKIP() << "this build makes no CD WAV from 48 kHz";
    const CliRun run = run_cli(dir_.path(), args);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(fixtures::probe_stream(dir_ / "out/Unknown Artist/song_cd.wav", "sample_rate"),
              "44100");
}

// A track of an album image is named from the sheet's fields over the image's own.
TEST_F(NameCli, AnImagesTracksTakeTheSheetsFields) {
    // Two seconds of sound, because the sheet starts its second track at 00:01:00, one second in,
    // which leaves one second for each track.
    const fs::path wav =
        fixtures::make_wav(dir_.path(), "src.wav", 44100, 2, WavEncoding::pcm16, 2.0);
    fixtures::make_flac(wav, dir_ / "album.flac");
    fs::remove(wav);
    fixtures::run_command({"metaflac", "--set-tag=GENRE=Jazz", (dir_ / "album.flac").string()});
    // The sheet has no genre, so that comes from the image's own tag. The second track has no
    // title and is named after the image's stem and its number, "album - 02"; the sheet's top
    // PERFORMER serves as albumartist.
    fixtures::write_bytes(dir_ / "album.cue",
                          "PERFORMER \"Band\"\nTITLE \"Live: Paris\"\nFILE \"album.flac\" WAVE\n"
                          "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
    const CliRun run = run_cli(
        dir_.path(), {"--to", "wav", "--split-tracks", "--out", "out", "--name",
                      "{albumartist}/{album}/{tracknumber:02} {title}[ ({genre})]", "album.flac"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Without a tag reader the image's genre is unknown and the bracketed part drops out,
    // parentheses included; the sheet's fields are still there in such a build.
    const std::string genre = TAGGER_AVAILABLE ? " (Jazz)" : "";
    EXPECT_EQ(files_below(dir_ / "out"),
              (std::vector<std::string>{"Band/Live: Paris/01 One" + genre + ".wav",
                                        "Band/Live: Paris/02 album - 02" + genre + ".wav"}));
}

// `reason` is the text expected right after the fixed start of the error message; whatever follows
// it is not compared.
struct BadCase {
    const char* name;
    const char* text;
    const char* reason;
};

void PrintTo(const BadCase& c, std::ostream* out) {
    *out << c.name;
}

class BadNameTemplates : public testing::TestWithParam<BadCase> {
  protected:
    fixtures::TempDir dir_;
};

// The template has to be judged before any output is prepared: the folder still holds only
// song.wav, without even an empty "out", and standard output stays empty.
TEST_P(BadNameTemplates, AreUsageErrorsThatCreateNothing) {
    fixtures::make_wav(dir_.path(), "song.wav", 48000, 2, WavEncoding::pcm24);
    const CliRun run =
        run_cli(dir_.path(), {"--to", "flac", "--out", "out", "--name", GetParam().text, "."});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(std::string("peldora-cli: bad --name template: ") + GetParam().reason),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(fixtures::names_in(dir_.path()), std::vector<std::string>{"song.wav"});
}

// Each template has one fault alone. "{album}/" ends in a slash, so the file's own name is empty;
// in "[{discnumber}-{title}" the braces all close and just the bracket is open.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadNameTemplates,
    testing::Values(BadCase{"UnknownField", "{artist}/{band}", "unknown field {band}"},
                    BadCase{"UnclosedBrace", "{artist}/{title", "an unclosed brace"},
                    BadCase{"UnclosedBracket", "[{discnumber}-{title}", "an unclosed bracket"},
                    BadCase{"EmptyName", "{album}/", "an empty name"},
                    BadCase{"ClimbsOut", "../{title}", "\"..\" climbs out of the output folder"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace
