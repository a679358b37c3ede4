// The reading rules, on inputs tagged by independent tools.

#include <gtest/gtest.h>

#include <functional>

#include "availability.h"
#include "tags/fixed_set.h"
#include "tags/tag_tools.h"
#include "tags/tag_transfer.h"

namespace {

namespace fs = std::filesystem;
using tag_tools::Container;
using tag_tools::json;
using tag_tools::Picture;

// Each case tags a fresh untagged file with an outside tool or with raw RIFF INFO fields, then
// compares what read_metadata and extract_cover_art return with the values listed in the case. The
// same file then goes through tags_to_carry, whose album must agree with the expected tags. The
// table holds the rules themselves: which source wins when several name the same field, how
// combined values are split, and which picture counts as the cover. A new rule needs only a new
// entry, with a unique name that is valid in a test name.
struct ReadCase {
    std::string name;
    Container container;
    // Tags the untagged input; cover.png and cover.gif lie in the folder.
    std::function<void(const fs::path& input, const fs::path& folder)> tag;
    TagSet expected;
    std::optional<CoverArt> cover;
};

// Keeps failure messages down to the case name, without the picture bytes held in the expected
// cover.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class Reading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Reading, GivesTheFieldsInReadingOrder) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "built without the tag library";
    const ReadCase& c = GetParam();
    fixtures::TempDir dir;
    // Both pictures are written before the case's tag function runs, since that function may hand
    // their paths to a tagging tool.
    fixtures::write_bytes(dir / "cover.png", tag_tools::png_image());
    fixtures::write_bytes(dir / "cover.gif", tag_tools::gif_image());
    const fs::path input = tag_tools::make_untagged(dir.path(), "input", c.container);
    c.tag(input, dir.path());
    EXPECT_EQ(read_metadata(input.string()), c.expected);
    EXPECT_EQ(extract_cover_art(input.string()), c.cover);
    // The conversion's one reading names the same album, with either filter and for any target.
    const std::string* album = c.expected.get("album");
    // The album must not depend on the filter, so both settings are tried. The leading colons in
    // ::Container pick the global name, not the one brought in from tag_tools. An expected set
    // without an album gives a null pointer, which turns into an empty optional.
    for (const bool every_tag : {false, true})
        EXPECT_EQ(tags_to_carry(input.string(), ::Container::flac, every_tag).album,
                  album ? std::optional(*album) : std::nullopt)
            << "every tag: " << every_tag;
}

// Call it only after an ID3 chunk has been written: without a match, rfind gives npos and replace
// throws. The new ID is as long as the old one, so no size field changes.
void rename_id3_chunk(const fs::path& wav) {
    std::string bytes = fixtures::read_bytes(wav);
    bytes.replace(bytes.rfind("id3 "), 4, "ID3 ");
    fixtures::write_bytes(wav, bytes);
}

// For the cases where the GIF is stored ahead of the PNG and labelled with its own type.
const std::optional<CoverArt> gif_cover = CoverArt{tag_tools::gif_image(), "image/gif"};

INSTANTIATE_TEST_SUITE_P(
    Cases, Reading,
    ::testing::Values(
        ReadCase{
            "wav_track_total_between_genre_and_albumartist", Container::wav,
            [](const fs::path& wav, const fs::path&) {
                // "5/10" is split into number 5 and total 10. The expected set lists the genre
                // first, then the number with its total, then the album artist, unlike the order
                // of the frames given here.
                tag_tools::write_id3(wav, {{"TPE2", "Various"}, {"TRCK", "5/10"}, {"TCON", "Pop"}});
            },
            tag_tools::tag_set({{"genre", "Pop"},
                                {"tracknumber", "5"},
                                {"totaltracks", "10"},
                                {"albumartist", "Various"}}),
            std::nullopt},
        // Recorders and FFmpeg tag in LIST/INFO; ITRK, the track, comes before IPRT.
        ReadCase{"wav_info_chunk", Container::wav,
                 [](const fs::path& wav, const fs::path&) {
                     // IPRT is written ahead of ITRK, yet the expected track is 4 and not 9, so
                     // the choice does not follow the order in the file.
                     fixtures::add_riff_info(wav, {{"INAM", "Take"},
                                                   {"IART", "Recorder"},
                                                   {"IPRD", "Sessions"},
                                                   {"ICRD", "2021-03-04"},
                                                   {"IGNR", "Field"},
                                                   {"IPRT", "9"},
                                                   {"ITRK", "4"}});
                 },
                 tag_tools::tag_set({{"title", "Take"},
                                     {"artist", "Recorder"},
                                     {"album", "Sessions"},
                                     {"date", "2021-03-04"},
                                     {"genre", "Field"},
                                     {"tracknumber", "4"}}),
                 std::nullopt},
        // Windows programs store INFO text in their code page ("Caf\xE9", \x96 the en dash);
        // text that is UTF-8 stays UTF-8.
        ReadCase{"wav_info_chunk_in_windows_1252", Container::wav,
                 [](const fs::path& wav, const fs::path&) {
                     // The encoding is settled field by field: a lone E9 or F6 is not valid UTF-8
                     // and is read as Windows-1252, while C3 A9 in the same file is valid and
                     // stays é. When editing these literals, note that a \x escape swallows every
                     // hex digit after it, so the next character must not be a digit or a letter
                     // from a to f.
                     fixtures::add_riff_info(wav, {{"INAM", "Caf\xE9"},
                                                   {"IART", "Bj\xF6rk \x96 Live"},
                                                   {"IPRD", "Caf\xC3\xA9 Sessions"}});
                 },
                 tag_tools::tag_set({{"title", "Caf\u00E9"},
                                     {"artist", "Bj\u00F6rk \u2013 Live"},
                                     {"album", "Caf\u00E9 Sessions"}}),
                 std::nullopt},
        ReadCase{"wav_id3_wins_over_info_chunk", Container::wav,
                 [](const fs::path& wav, const fs::path&) {
                     // The INFO artist must not fill the gap: once the ID3 tag gives a title, the
                     // result holds that title alone.
                     fixtures::add_riff_info(wav, {{"INAM", "Take"}, {"IART", "Recorder"}});
                     tag_tools::write_id3(wav, {{"TIT2", "Tagged"}});
                 },
                 tag_tools::tag_set({{"title", "Tagged"}}), std::nullopt},
        ReadCase{"wav_numeric_genre_in_parentheses", Container::wav,
                 [](const fs::path& wav, const fs::path&) {
                     // Number 17 in the ID3 genre list is Rock; the parentheses are the older way
                     // to refer to it.
                     tag_tools::write_id3(wav, {{"TCON", "(17)"}});
                 },
                 tag_tools::tag_set({{"genre", "Rock"}}), std::nullopt},
        ReadCase{"wav_numeric_genre", Container::wav,
                 [](const fs::path& wav, const fs::path&) {
                     // The same genre number without parentheses must give the same name.
                     tag_tools::write_id3(wav, {{"TCON", "17"}});
                 },
                 tag_tools::tag_set({{"genre", "Rock"}}), std::nullopt},
        ReadCase{
            "wav_date_from_year_day_month_and_time", Container::wav,
            [](const fs::path& wav, const fs::path&) {
                // TDAT holds day then month, so "0403" is 4 March, and TIME holds hours then
                // minutes. Joined with the year they give 2021-03-04T05:06; reading TDAT as month
                // first would give 3 April.
                tag_tools::write_id3(wav, {{"TYER", "2021"}, {"TDAT", "0403"}, {"TIME", "0506"}});
            },
            tag_tools::tag_set({{"date", "2021-03-04T05:06"}}), std::nullopt},
        ReadCase{"wav_upper_case_chunk_id", Container::wav,
                 [](const fs::path& wav, const fs::path&) {
                     tag_tools::write_id3(wav, {{"TIT2", "Upper"}});
                     // Has to follow write_id3, which creates the chunk that is renamed.
                     rename_id3_chunk(wav);
                 },
                 tag_tools::tag_set({{"title", "Upper"}}), std::nullopt},
        ReadCase{"wav_first_picture_whatever_its_type", Container::wav,
                 [](const fs::path& wav, const fs::path& folder) {
                     // The GIF has type 4, back cover, and the PNG type 3, front cover. Position
                     // decides, not type, so the GIF is expected.
                     tag_tools::write_id3(wav, {},
                                          {Picture{folder / "cover.gif", "image/gif", 4},
                                           Picture{folder / "cover.png", "image/png", 3}});
                 },
                 TagSet{}, gif_cover},
        ReadCase{"flac_total_field_replaces_the_split_total", Container::flac,
                 [](const fs::path& flac, const fs::path&) {
                     // The separate total of 12 wins over the 10 in "5/10", though it stands
                     // earlier in the file; the split value still supplies the number 5.
                     tag_tools::run_metaflac(
                         {"--set-tag=TOTALTRACKS=12", "--set-tag=TRACKNUMBER=5/10"}, flac);
                 },
                 tag_tools::tag_set({{"tracknumber", "5"}, {"totaltracks", "12"}}), std::nullopt},
        ReadCase{"flac_first_of_two_artists_any_letter_case", Container::flac,
                 [](const fs::path& flac, const fs::path&) {
                     // Field names in Vorbis comments ignore letter case, so these are two values
                     // of one field and the first is kept.
                     tag_tools::run_metaflac({"--set-tag=artist=First", "--set-tag=ARTIST=Second"},
                                             flac);
                 },
                 tag_tools::tag_set({{"artist", "First"}}), std::nullopt},
        ReadCase{
            "flac_number_without_total_and_total_without_number", Container::flac,
            [](const fs::path& flac, const fs::path&) {
                // "3/" gives a number and no total at all. "/12" gives the total and also a disc
                // number that is present but empty, so the two halves are not treated alike.
                tag_tools::run_metaflac({"--set-tag=TRACKNUMBER=3/", "--set-tag=DISCNUMBER=/12"},
                                        flac);
            },
            tag_tools::tag_set({{"tracknumber", "3"}, {"discnumber", ""}, {"totaldiscs", "12"}}),
            std::nullopt},
        ReadCase{"flac_back_cover_first", Container::flac,
                 [](const fs::path& flac, const fs::path& folder) {
                     // The parts between the bars are picture type, MIME type, description,
                     // dimensions and file. The back cover, type 4, is imported first and must be
                     // chosen over the front cover, type 3.
                     tag_tools::run_metaflac(
                         {"--import-picture-from=4|image/gif||1x1x8|" +
                              (folder / "cover.gif").string(),
                          "--import-picture-from=3|image/png|||" + (folder / "cover.png").string()},
                         flac);
                 },
                 TagSet{}, gif_cover},
        ReadCase{"m4a_track_without_total", Container::m4a,
                 [](const fs::path& m4a, const fs::path&) {
                     // The atom stores number and total as a pair, where 0 stands for no total, so
                     // no totaltracks field may appear.
                     tag_tools::write_mp4(m4a, {{"trkn", json::array({json::array({4, 0})})}});
                 },
                 tag_tools::tag_set({{"tracknumber", "4"}}), std::nullopt},
        ReadCase{"m4a_comment_and_lyrics_left_out", Container::m4a,
                 [](const fs::path& m4a, const fs::path&) {
                     // The title is there to show that the tag was read, so the missing comment
                     // and lyrics are a choice and not a failed reading.
                     tag_tools::write_mp4(m4a, {{"©cmt", json::array({"a comment"})},
                                                {"©lyr", json::array({"some lyrics"})},
                                                {"©nam", json::array({"Title"})}});
                 },
                 tag_tools::tag_set({{"title", "Title"}}), std::nullopt},
        ReadCase{"m4a_cover_not_marked_png_is_jpeg", Container::m4a,
                 [](const fs::path& m4a, const fs::path& folder) {
                     // The picture data is a GIF stored with the JPEG mark. The expected
                     // image/jpeg can therefore come only from the mark and not from looking at
                     // the bytes, which must come back unchanged.
                     tag_tools::write_mp4(m4a, json::object(),
                                          {Picture{folder / "cover.gif", "image/jpeg"}});
                 },
                 TagSet{}, CoverArt{tag_tools::gif_image(), "image/jpeg"}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

}  // namespace
