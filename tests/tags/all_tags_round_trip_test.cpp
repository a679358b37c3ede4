// Every field and picture carried FLAC → M4A → WAV → FLAC by write_all_tags, checked with mutagen
// after each step; what MP4 is documented to lose is lost, everything else arrives.

#include <gtest/gtest.h>

#include <map>

#include "availability.h"
#include "tags/all_tags.h"
#include "tags/fixed_set.h"
#include "tags/tag_tools.h"

namespace {

namespace fs = std::filesystem;
using tag_tools::Container;
using tag_tools::json;
using Values = std::vector<std::string>;

// A field, and the name and values mutagen finds for it in ID3v2.3 and MP4 (Vorbis keeps the
// key and values as they are). No MP4 name: MP4 has no place for it.
struct Carried {
    // Our name for the field, which is also its Vorbis comment name.
    std::string key;
    Values values;
    std::string id3;
    // What the whole frame holds, which may be more than this field: TRACKNUMBER 5 and TRACKTOTAL
    // 10 both expect "5/10" in TRCK.
    Values id3_values;
    // Empty for a field that MP4 loses; without_mp4_losses selects by this.
    std::string mp4;
    Values mp4_values;
};

const std::string track_id = "f3bd1c1c-2b0a-4c55-9a8e-6c4c5d7d8e9f";
const std::string album_id = "0d5b8a1c-8d4f-4e36-b0f1-2a3b4c5d6e7f";
// Two values under one key, to show that a list is neither joined into one text nor cut to its
// first entry.
const Values artist_ids{"5b11f4ce-a62d-471e-81fc-a69a8278c7da",
                        "b3a3c1d2-1111-4222-8333-944455566677"};
// The line break and the letters outside ASCII must both survive each container's text encoding.
const std::string lyrics = "Line one\nLína tvö";

// The order of the rows matters: SetUp writes the fields in this order, and the tests that compare
// without by_key expect them back in the same order. A new row needs its names and values for both
// ID3v2.3 and MP4, or an empty MP4 name if it is lost there.
const std::vector<Carried> carried{
    {"TITLE",
     {tag_tools::sample_title},
     "TIT2",
     {tag_tools::sample_title},
     "©nam",
     {tag_tools::sample_title}},
    {"ARTIST", {"Björk", "Sjón"}, "TPE1", {"Björk", "Sjón"}, "©ART", {"Björk", "Sjón"}},
    {"ALBUM", {"Homogenic"}, "TALB", {"Homogenic"}, "©alb", {"Homogenic"}},
    {"TRACKNUMBER", {"5"}, "TRCK", {"5/10"}, "trkn", {"5/10"}},
    {"TRACKTOTAL", {"10"}, "TRCK", {"5/10"}, "trkn", {"5/10"}},
    {"DISCNUMBER", {"1"}, "TPOS", {"1/2"}, "disk", {"1/2"}},
    {"DISCTOTAL", {"2"}, "TPOS", {"1/2"}, "disk", {"1/2"}},
    {"DATE", {"2021-03-04"}, "TYER", {"2021"}, "©day", {"2021-03-04"}},
    {"MUSICBRAINZ_TRACKID",
     {track_id},
     "UFID:http://musicbrainz.org",
     {track_id},
     "----:com.apple.iTunes:MusicBrainz Track Id",
     {track_id}},
    {"MUSICBRAINZ_ALBUMID",
     {album_id},
     "TXXX:MusicBrainz Album Id",
     {album_id},
     "----:com.apple.iTunes:MusicBrainz Album Id",
     {album_id}},
    {"MUSICBRAINZ_ARTISTID", artist_ids, "TXXX:MusicBrainz Artist Id", artist_ids,
     "----:com.apple.iTunes:MusicBrainz Artist Id", artist_ids},
    {"REPLAYGAIN_TRACK_GAIN",
     {"-6.48 dB"},
     "TXXX:REPLAYGAIN_TRACK_GAIN",
     {"-6.48 dB"},
     "----:com.apple.iTunes:replaygain_track_gain",
     {"-6.48 dB"}},
    {"REPLAYGAIN_TRACK_PEAK",
     {"0.988525"},
     "TXXX:REPLAYGAIN_TRACK_PEAK",
     {"0.988525"},
     "----:com.apple.iTunes:replaygain_track_peak",
     {"0.988525"}},
    {"REPLAYGAIN_ALBUM_GAIN",
     {"-7.02 dB"},
     "TXXX:REPLAYGAIN_ALBUM_GAIN",
     {"-7.02 dB"},
     "----:com.apple.iTunes:replaygain_album_gain",
     {"-7.02 dB"}},
    {"REPLAYGAIN_ALBUM_PEAK",
     {"1.000000"},
     "TXXX:REPLAYGAIN_ALBUM_PEAK",
     {"1.000000"},
     "----:com.apple.iTunes:replaygain_album_peak",
     {"1.000000"}},
    {"ARTISTSORT",
     {"Guðmundsdóttir, Björk"},
     "TSOP",
     {"Guðmundsdóttir, Björk"},
     "soar",
     {"Guðmundsdóttir, Björk"}},
    {"ALBUMSORT", {"Homogenic"}, "TSOA", {"Homogenic"}, "soal", {"Homogenic"}},
    {"COMMENT", {"Remastered"}, "COMM", {"Remastered"}, "©cmt", {"Remastered"}},
    {"LYRICS", {lyrics}, "USLT:LYRICS", {lyrics}, "©lyr", {lyrics}},
    {"PERFORMER:PIANO", {"Sjón"}, "TXXX:PERFORMER:PIANO", {"Sjón"}, "", {}},
};

using Fields = decltype(AllTags::fields);

// Keeps the table's order, so the result can be compared directly with what a FLAC file gives
// back.
Fields fields_of(const std::vector<Carried>& fields) {
    Fields all;
    for (const Carried& field : fields) all.emplace_back(field.key, field.values);
    return all;
}

// The fields expected in every step after MP4, since what was lost there cannot return in a later
// container.
std::vector<Carried> without_mp4_losses() {
    std::vector<Carried> kept;
    for (const Carried& field : carried)
        if (!field.mp4.empty()) kept.push_back(field);
    return kept;
}

// Fields by key, whatever their order.
std::map<std::string, Values> by_key(const Fields& fields) {
    // Suits only lists in which each key occurs once: a repeated key would keep just its first
    // values.
    return {fields.begin(), fields.end()};
}

// What mutagen found, by stored name; repeated Vorbis comments gathered in order.
std::map<std::string, Values> stored(const json& dump) {
    // Each dumped field is a name followed by a list of values. Appending makes two separate
    // ARTIST comments equal to one field with two values.
    std::map<std::string, Values> found;
    for (const json& field : dump["fields"])
        for (const json& value : field[1]) found[field[0]].push_back(value);
    return found;
}

// The dump gives picture data as hexadecimal text, so the expected bytes are put in the same form:
// byte 0x89 becomes "89". The loop reads them as unsigned, because a negative char would give an
// index outside the digits.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) text += {digits[c >> 4], digits[c & 15]};
    return text;
}

void expect_pictures_stored(const json& dump, const std::vector<TaggedPicture>& pictures,
                            bool with_type_and_description) {
    // Ends only this helper when the counts differ, which keeps the loop from indexing a missing
    // picture; the calling test goes on.
    ASSERT_EQ(dump["pictures"].size(), pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const json& found = dump["pictures"][i];
        EXPECT_EQ(found["hex"], hex(pictures[i].data)) << "picture " << i;
        if (!with_type_and_description) continue;  // nor can mutagen tell a GIF in "covr"
        EXPECT_EQ(found["mime"], pictures[i].mime_type) << "picture " << i;
        EXPECT_EQ(found["type"], pictures[i].type) << "picture " << i;
        EXPECT_EQ(found["desc"], pictures[i].description) << "picture " << i;
    }
}

// Checks a file through mutagen alone, so an error that our writer and reader share cannot hide
// itself.
void expect_stored(Container container, const fs::path& file, const std::vector<Carried>& fields,
                   const std::vector<TaggedPicture>& pictures) {
    const json dump = tag_tools::dump_all(file);
    const std::map<std::string, Values> found = stored(dump);
    // Rows that share a stored name, such as the track number and total, set the same entry to the
    // same value. For WAV one more frame is added, with the day before the month: 4 March is
    // "0403".
    std::map<std::string, Values> wanted;
    for (const Carried& field : fields) {
        if (container == Container::flac) wanted[field.key] = field.values;
        if (container == Container::wav) wanted[field.id3] = field.id3_values;
        if (container == Container::m4a) wanted[field.mp4] = field.mp4_values;
    }
    // The date's day and month travel in a frame of their own.
    if (container == Container::wav) wanted["TDAT"] = {"0403"};
    // The maps must match in full, so a field left over or stored under an unexpected name fails
    // as surely as a missing one.
    EXPECT_EQ(found, wanted) << file;
    for (const int encoding : dump["encodings"]) EXPECT_EQ(encoding, 1);  // UTF-16 with BOM
    expect_pictures_stored(dump, pictures, container != Container::m4a);
}

// Gives each test a fresh folder with a FLAC file that holds all the fields of the table and two
// pictures.
class AllTagsRoundTrip : public ::testing::Test {
  protected:
    // The source is tagged by metaflac and not by write_all_tags, so the first read in each test
    // is checked against another program's work. A skip here keeps the test body from running.
    void SetUp() override {
        if (!TAGGER_AVAILABLE) GTEST_SKIP() << "built without the tag library";
        fixtures::write_bytes(front_png, tag_tools::png_image());
        fixtures::write_bytes(back_gif, tag_tools::gif_image());
        source = tag_tools::make_untagged(dir.path(), "source", Container::flac);
        std::vector<std::string> args;
        // One option per value, so ARTIST becomes two comments, Björk and then Sjón.
        for (const Carried& field : carried)
            for (const std::string& value : field.values)
                args.push_back("--set-tag=" + field.key + "=" + value);
        // The parts are type, MIME type, description, dimensions and file. The dimensions are left
        // empty, and metaflac takes them from the image itself.
        args.push_back("--import-picture-from=3|image/png|Front cover||" + front_png.string());
        args.push_back("--import-picture-from=4|image/gif|Back cover||" + back_gif.string());
        tag_tools::run_metaflac(args, source);
    }
    // The counter gives each call a name of its own, so a step cannot overwrite a file that a
    // later check still reads.
    fs::path untagged(Container container) {
        return tag_tools::make_untagged(dir.path(), "step" + std::to_string(++steps), container);
    }

    // Must stay ahead of the paths below, whose initial values are built from it. Being first, it
    // is also destroyed last.
    fixtures::TempDir dir;
    const fs::path front_png = dir / "front.png";
    const fs::path back_gif = dir / "back.gif";
    // Must match the two imports in SetUp in order, type and description.
    const std::vector<TaggedPicture> pictures{
        {tag_tools::png_image(), "image/png", 3, "Front cover"},
        {tag_tools::gif_image(), "image/gif", 4, "Back cover"}};
    fs::path source;
    int steps = 0;
};

// Each step writes what was read from the file before it, not the original values, so a loss in
// one container shows in all that follow.
TEST_F(AllTagsRoundTrip, FlacToM4aToWavToFlacLosesOnlyWhatMp4CannotHold) {
    const AllTags from_flac = read_all_tags(source.string());
    EXPECT_EQ(from_flac.fields, fields_of(carried));
    EXPECT_EQ(from_flac.pictures, pictures);

    const fs::path m4a = untagged(Container::m4a);
    const TagWriteReport to_m4a = write_all_tags(m4a.string(), from_flac);
    // A field without a place in MP4 is reported by name, but the rest is still written, as the
    // check of the file below shows.
    ASSERT_TRUE(to_m4a.tags_failure);
    EXPECT_NE(to_m4a.tags_failure->find("PERFORMER:PIANO"), std::string::npos);
    EXPECT_FALSE(to_m4a.cover_failure);
    expect_stored(Container::m4a, m4a, without_mp4_losses(), pictures);
    const AllTags from_m4a = read_all_tags(m4a.string());
    // Compared by key, because the MP4 reader is not held to the source's order of fields.
    EXPECT_EQ(by_key(from_m4a.fields), by_key(fields_of(without_mp4_losses())));
    // MP4 keeps neither picture types nor descriptions: both come back as front covers.
    const std::vector<TaggedPicture> plain_pictures{{tag_tools::png_image(), "image/png", 3, ""},
                                                    {tag_tools::gif_image(), "image/gif", 3, ""}};
    EXPECT_EQ(from_m4a.pictures, plain_pictures);

    // ID3 holds one picture per description, so the second is told apart by a number.
    const fs::path wav = untagged(Container::wav);
    // This write has nothing left to lose, so unlike the MP4 one it must report no failure.
    EXPECT_TRUE(write_all_tags(wav.string(), from_m4a).saved());
    std::vector<TaggedPicture> numbered_pictures = plain_pictures;
    // Both descriptions are empty after MP4. The first stays empty and the second becomes "(2)".
    numbered_pictures[1].description = "(2)";
    expect_stored(Container::wav, wav, without_mp4_losses(), numbered_pictures);
    const AllTags from_wav = read_all_tags(wav.string());
    EXPECT_EQ(by_key(from_wav.fields), by_key(from_m4a.fields));
    EXPECT_EQ(from_wav.pictures, numbered_pictures);

    const fs::path flac = untagged(Container::flac);
    EXPECT_TRUE(write_all_tags(flac.string(), from_wav).saved());
    // The number is an ordinary description by now, and FLAC carries it on unchanged.
    expect_stored(Container::flac, flac, without_mp4_losses(), numbered_pictures);
    const AllTags back = read_all_tags(flac.string());
    // Here the order counts as well: FLAC must return the fields just as they were handed over
    // from WAV.
    EXPECT_EQ(back.fields, from_wav.fields);
    EXPECT_EQ(back.pictures, numbered_pictures);
}

// Without MP4 in between, nothing may be lost: PERFORMER:PIANO, both artists, the full date, the
// picture types and the order all return. The two descriptions already differ, so neither gets a
// number.
TEST_F(AllTagsRoundTrip, FlacToWavToFlacKeepsEverythingInOrder) {
    const AllTags from_flac = read_all_tags(source.string());
    const fs::path wav = untagged(Container::wav);
    EXPECT_TRUE(write_all_tags(wav.string(), from_flac).saved());
    expect_stored(Container::wav, wav, carried, pictures);
    const AllTags from_wav = read_all_tags(wav.string());
    // Compares fields and pictures together, order included.
    EXPECT_EQ(from_wav, from_flac);

    const fs::path flac = untagged(Container::flac);
    EXPECT_TRUE(write_all_tags(flac.string(), from_wav).saved());
    expect_stored(Container::flac, flac, carried, pictures);
    EXPECT_EQ(read_all_tags(flac.string()), from_flac);
}

// The older readers must not change because a file holds more: of two artists only the first is
// given, and totals, identifiers and ReplayGain values are absent. Of the two pictures, the front
// cover is chosen.
TEST_F(AllTagsRoundTrip, DefaultReadingStillGivesOnlyTheFixedSet) {
    EXPECT_EQ(read_metadata(source.string()),
              tag_tools::tag_set({{"title", tag_tools::sample_title},
                                  {"artist", "Björk"},
                                  {"album", "Homogenic"},
                                  {"date", "2021-03-04"},
                                  {"tracknumber", "5"},
                                  {"discnumber", "1"}}));
    EXPECT_EQ(extract_cover_art(source.string()), (CoverArt{tag_tools::png_image(), "image/png"}));
}

TEST_F(AllTagsRoundTrip, RewritingReplacesEveryEarlierFieldAndPicture) {
    for (const Container container : {Container::wav, Container::flac, Container::m4a}) {
        const fs::path file = untagged(container);
        // Only the cover result is checked, because for MP4 this write does report a failure, the
        // lost PERFORMER:PIANO.
        ASSERT_FALSE(write_all_tags(file.string(), read_all_tags(source.string())).cover_failure);
        // Chosen so that every container can return it unchanged: type 3 with an empty description
        // is what MP4 gives back for any picture, and a single picture needs no number in ID3.
        const AllTags fewer{{{"TITLE", {"Only this"}}, {"REPLAYGAIN_TRACK_GAIN", {"-1.00 dB"}}},
                            {{tag_tools::gif_image(), "image/gif", 3, ""}}};
        EXPECT_TRUE(write_all_tags(file.string(), fewer).saved()) << file;
        // Exactly these two fields may remain; any of the earlier ones still in the file would
        // appear here as an extra key.
        EXPECT_EQ(by_key(read_all_tags(file.string()).fields), by_key(fewer.fields)) << file;
        EXPECT_EQ(read_all_tags(file.string()).pictures, fewer.pictures) << file;
    }
}

}  // namespace
