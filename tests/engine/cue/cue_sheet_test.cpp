// Cue sheets on their own: their bytes as UTF-8 in every encoding rippers write, what libcue and
// our own reading make of them, and the tracks they cut an image into.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_encoding.h"
#include "cue/cue_parser.h"
#include "cue/image_tracks.h"
#include "cue/sheet_text.h"
#include "support/fixtures.h"

namespace {

// Follows a cue sheet through its stages: raw bytes become UTF-8 text, parse_cue_sheet turns the
// text and a sample rate into a CueSheet with positions in samples, and image_tracks cuts an image
// of a given length into ranges with names and fields. Most stages have a table of good cases and
// checks of the exact words of a failure. The layout tests get their sheets from the real parser
// through sheet_of, so a parser fault shows up there as well. They use 44.1 kHz, so their
// positions are written as multiples of this constant.
constexpr long long kSecond = 44100;  // frames of a second at the CD's rate

// The commands are ASCII and only the quoted names are not, so a sheet read in the wrong encoding
// would still look like a cue sheet; the comparison of the whole text is what catches it.
const std::string kRussian =
    "PERFORMER \"Кино\"\nTITLE \"Группа крови\"\nFILE \"album.wav\" WAVE\n  TRACK 01 AUDIO\n"
    "    TITLE \"Группа крови\"\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
    "    TITLE \"Закрой за мной дверь, я ухожу\"\n    INDEX 01 00:10:00\n";
const std::string kChinese =
    "PERFORMER \"王菲\"\nTITLE \"唱游\"\nFILE \"album.wav\" WAVE\n  TRACK 01 AUDIO\n"
    "    TITLE \"红豆\"\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
    "    TITLE \"我愿意在这里等你回来\"\n    INDEX 01 00:10:00\n";
const std::string kJapanese =
    "PERFORMER \"宇多田ヒカル\"\nTITLE \"ファースト・ラヴ\"\nFILE \"album.wav\" WAVE\n"
    "  TRACK 01 AUDIO\n    TITLE \"オートマティック\"\n    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n    TITLE \"ファースト・ラヴ\"\n    INDEX 01 00:10:00\n";

// One sheet in one encoding. The text never holds a byte order mark, so the cases with a mark also
// demand that it is taken off.
struct EncodingCase {
    const char* name;
    std::string text;   // the sheet as UTF-8
    std::string bytes;  // as it lies on disk
};

// Only the TEST_P below uses this fixture. The plain TESTs of the same name stand on gtest's own
// base class, and the table's cases are listed under the prefix Encodings/.
class SheetText : public testing::TestWithParam<EncodingCase> {};

TEST_P(SheetText, BecomesTheUtf8Text) {
    const Result<std::string> text = sheet_text_as_utf8(GetParam().bytes);
    // Stops the test here on failure, since the next line reads the value.
    ASSERT_TRUE(text.ok()) << text.reason();
    EXPECT_EQ(*text, GetParam().text);
}

// The UTF-16 cases name their byte order to the encoder and put the mark in front by hand. The
// Windows-1251, GBK and Shift JIS cases have no mark at all, so their encoding has to be told from
// the bytes alone.
INSTANTIATE_TEST_SUITE_P(
    Encodings, SheetText,
    testing::Values(EncodingCase{"Utf8", kRussian, kRussian},
                    EncodingCase{"Utf8WithBom", kChinese, "\xEF\xBB\xBF" + kChinese},
                    EncodingCase{"Utf16LeWithBom", kJapanese,
                                 "\xFF\xFE" + fixtures::encoded(kJapanese, "UTF-16LE")},
                    EncodingCase{"Utf16BeWithBom", kRussian,
                                 "\xFE\xFF" + fixtures::encoded(kRussian, "UTF-16BE")},
                    EncodingCase{"Windows1251", kRussian,
                                 fixtures::encoded(kRussian, "WINDOWS-1251")},
                    EncodingCase{"Gbk", kChinese, fixtures::encoded(kChinese, "GBK")},
                    EncodingCase{"ShiftJis", kJapanese, fixtures::encoded(kJapanese, "SHIFT_JIS")},
                    EncodingCase{"PlainAscii", "TITLE \"Plain\"\n", "TITLE \"Plain\"\n"}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

TEST(SheetText, Utf8IsTold) {
    // Holds one sequence each of two, three and four bytes among ASCII letters and spaces.
    EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xB5"));
    // In order: a lead byte with nothing after it, an overlong form of "/", a surrogate (U+D800),
    // a code point past U+10FFFF, and a continuation byte with no lead.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF5\x80\x80\x80", "a\x80"})
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

TEST(SheetText, ABrokenUtf8SheetWithItsMarkFails) {
    // The mark declares UTF-8, so the sheet must fail and not be tried in another encoding. The
    // lone C3 is followed by a quote, which cannot continue it.
    const Result<std::string> text = sheet_text_as_utf8("\xEF\xBB\xBFTITLE \"\xC3\"\n");
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.reason(), "the text is not valid UTF-8");
}

// Every field a sheet gives, at 44.1 kHz.
const char* const kFullSheet =
    "REM GENRE Rock and Roll\r\n"
    "REM DATE 1999\r\n"
    "REM DISCNUMBER \"2\"\r\n"
    "REM COMMENT \"ExactAudioCopy v1.0\"\r\n"
    "CATALOG 0123456789012\r\n"
    "PERFORMER \"Disc Artist\"\r\n"
    "TITLE \"The Disc\"\r\n"
    "SONGWRITER \"Disc Writer\"\r\n"
    "FILE \"album.wav\" WAVE\r\n"
    "  TRACK 01 AUDIO\r\n"
    "    TITLE \"One\"\r\n"
    "    ISRC USABC9900001\r\n"
    "    INDEX 01 00:00:00\r\n"
    "  TRACK 02 AUDIO\r\n"
    "    TITLE \"Two\"\r\n"
    "    PERFORMER \"Guest\"\r\n"
    "    SONGWRITER \"Track Writer\"\r\n"
    "    INDEX 00 00:09:74\r\n"
    "    INDEX 01 00:10:00\r\n";

// The sheet has CRLF line ends, so each value must also come back without its carriage return. It
// mixes quoted and bare values, and the bare genre must keep all three of its words.
TEST(ParseSheet, ReadsEveryField) {
    const Result<CueSheet> sheet = parse_cue_sheet(kFullSheet, 44100);
    ASSERT_TRUE(sheet.ok()) << sheet.reason();
    EXPECT_EQ(sheet->genre, "Rock and Roll");
    EXPECT_EQ(sheet->date, "1999");
    EXPECT_EQ(sheet->disc_number, "2");
    EXPECT_EQ(sheet->catalog, "0123456789012");
    EXPECT_EQ(sheet->performer, "Disc Artist");
    EXPECT_EQ(sheet->title, "The Disc");
    EXPECT_EQ(sheet->songwriter, "Disc Writer");
    EXPECT_EQ(sheet->files, std::vector<std::string>{"album.wav"});
    ASSERT_EQ(sheet->tracks.size(), 2u);
    const CueTrack& one = sheet->tracks[0];
    EXPECT_EQ(one.number, 1);
    EXPECT_EQ(one.title, "One");
    EXPECT_EQ(one.isrc, "USABC9900001");
    EXPECT_EQ(one.start, 0);
    // Track 1 has no INDEX 00, and its gap is absent, not zero, which would be a real position.
    EXPECT_FALSE(one.pregap);
    const CueTrack& two = sheet->tracks[1];
    // The track's own performer is kept apart from the disc's; which of the two wins is settled
    // later, in image_tracks.
    EXPECT_EQ(two.performer, "Guest");
    EXPECT_EQ(two.songwriter, "Track Writer");
    EXPECT_EQ(two.start, 10 * kSecond);
    // A CD frame is 44100 / 75 = 588 samples and 74 is the last one in a second. The gap therefore
    // starts at 396900 + 43512 = 440412, one CD frame before the track's start at 441000.
    EXPECT_EQ(two.pregap, 9 * kSecond + 74LL * 588);
}

struct RateCase {
    int rate;
    long long expected;  // samples of INDEX 01 01:02:03
};

class PositionAtRate : public testing::TestWithParam<RateCase> {};

// ff + 75 × (60 × mm + ss) frames, × rate / 75 samples, rounded where 75 does not divide.
TEST_P(PositionAtRate, IsFramesTimesRateOver75) {
    // Track 2 starts at 75 × 62 + 3 = 4653 CD frames, the factor used throughout the table below.
    // At 44.1 kHz that is 4653 × 588 = 2735964 samples.
    const std::string text =
        "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
        "TRACK 02 AUDIO\nINDEX 01 01:02:03\n";
    const Result<CueSheet> sheet = parse_cue_sheet(text, GetParam().rate);
    ASSERT_TRUE(sheet.ok()) << sheet.reason();
    EXPECT_EQ(sheet->tracks[1].start, GetParam().expected);
}

// The first three rates divide by 75 and the others do not, so the multiplication must come first:
// 8000 / 75 cut to 106 would give 493218 in place of 496320. The last rate tells rounding from
// cutting, which would give 496257.
INSTANTIATE_TEST_SUITE_P(Rates, PositionAtRate,
                         testing::Values(RateCase{44100, 4653LL * 588},
                                         RateCase{48000, 4653LL * 640},
                                         RateCase{96000, 4653LL * 1280},
                                         // 4653 × 8000 / 75 = 496320
                                         RateCase{8000, 496320},
                                         // 4653 × 11000 / 75 = 682440
                                         RateCase{11000, 682440},
                                         // 4653 × 7999 / 75 = 496257.96 → 496258
                                         RateCase{7999, 496258}));

// The reason is the whole message, compared word for word, so a change of wording in the parser
// has to be made here too.
struct BadSheet {
    const char* name;
    const char* text;
    const char* reason;
};

class ParseFailure : public testing::TestWithParam<BadSheet> {};

TEST_P(ParseFailure, SaysWhatIsWrong) {
    const Result<CueSheet> sheet = parse_cue_sheet(GetParam().text, 44100);
    ASSERT_FALSE(sheet.ok());
    EXPECT_EQ(sheet.reason(), GetParam().reason);
}

// Faults seen in a single line give its number, counted from 1; faults of a whole track or sheet
// do not. In NumbersOutOfOrder the times still rise, from 0 to 5 seconds, so only the track
// numbers are wrong.
INSTANTIATE_TEST_SUITE_P(
    Sheets, ParseFailure,
    testing::Values(BadSheet{"UnknownCommand", "FILE \"a.wav\" WAVE\nTRAK 01 AUDIO\n",
                             "line 2: unknown command TRAK"},
                    BadSheet{"NoTrackNumber", "FILE \"a.wav\" WAVE\nTRACK one AUDIO\n",
                             "line 2: no track number"},
                    BadSheet{"NoIndex01",
                             "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n",
                             "track 1 has no INDEX 01"},
                    BadSheet{"NumbersOutOfOrder",
                             "FILE \"a.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
                             "TRACK 01 AUDIO\nINDEX 01 00:05:00\n",
                             "tracks out of order (track 1 after track 2)"},
                    BadSheet{"GapAfterStart",
                             "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                             "TRACK 02 AUDIO\nINDEX 01 00:05:00\nINDEX 00 00:06:00\n",
                             "track 2: INDEX 00 after INDEX 01"},
                    BadSheet{"NoTracks", "TITLE \"Nothing\"\n", "no tracks"},
                    BadSheet{"TrackBeforeFile", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n",
                             "line 1: TRACK before any FILE"},
                    BadSheet{"IndexOutsideATrack", "FILE \"a.wav\" WAVE\nINDEX 01 00:00:00\n",
                             "line 2: INDEX outside a track"},
                    BadSheet{"BadPosition",
                             "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:xx:00\n",
                             "line 3: INDEX 01 00:xx:00 is not a number and mm:ss:ff"}),
    [](const testing::TestParamInfo<BadSheet>& info) { return info.param.name; });

// Names come in the order of their first mention, a repeated name is dropped, and the command is
// known in lower case too.
TEST(SheetFileNames, QuotedOrNotEachOnce) {
    EXPECT_EQ(sheet_file_names("FILE \"My Album.flac\" WAVE\nTRACK 01 AUDIO\n"
                               "file other.wav WAVE\nFILE \"My Album.flac\" WAVE\n"),
              (std::vector<std::string>{"My Album.flac", "other.wav"}));
}

// Parses a sheet that is expected to be good. ASSERT cannot be used in a function that returns a
// value, so a failure is recorded and an empty sheet returned, and the calling test goes on.
CueSheet sheet_of(const std::string& text, int rate = 44100) {
    Result<CueSheet> sheet = parse_cue_sheet(text, rate);
    EXPECT_TRUE(sheet.ok()) << sheet.reason();
    return sheet.ok() ? sheet.take() : CueSheet{};
}

// One expected track. Positions and lengths are in frames of the image, and the stem is the
// track's name without an extension.
struct Cut {
    int number;
    long long first;
    long long frames;
    std::string stem;
};

struct LayoutCase {
    const char* name;
    std::string text;
    // The length of the whole image in frames. The sheet itself does not give it, and the last
    // track runs up to it.
    long long total;
    std::vector<Cut> cuts;
};

class TrackLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(TrackLayout, CutsTheImageWhole) {
    const Result<std::vector<ImageTrack>> tracks =
        image_tracks(sheet_of(GetParam().text), GetParam().total, "album");
    ASSERT_TRUE(tracks.ok()) << tracks.reason();
    // The loop below indexes both lists by the same number, so their sizes must agree first.
    ASSERT_EQ(tracks->size(), GetParam().cuts.size());
    // Carries the end of one track to the start of the next. Starting at 0 and ending at the
    // total, it proves that no frame is lost or given twice: the hidden track case runs 0, 4, 6
    // and 9 seconds.
    long long next = 0;
    for (std::size_t i = 0; i < tracks->size(); ++i) {
        const ImageTrack& track = (*tracks)[i];
        const Cut& cut = GetParam().cuts[i];
        EXPECT_EQ(track.number, cut.number);
        EXPECT_EQ(track.range.first, cut.first) << cut.stem;
        EXPECT_EQ(track.range.frames, cut.frames) << cut.stem;
        EXPECT_EQ(track.stem, cut.stem);
        EXPECT_EQ(track.range.first, next) << "the tracks join";
        next = track.range.first + track.range.frames;
    }
    EXPECT_EQ(next, GetParam().total);
}

// A track with a title is named by its number and title, one without by the image's stem and its
// number. The slash in "A/B" becomes an underscore, as it would otherwise divide a path.
INSTANTIATE_TEST_SUITE_P(
    Sheets, TrackLayout,
    testing::Values(
        // A gap (INDEX 00) ends the track before it.
        LayoutCase{"GapBelongsToTheTrackBefore",
                   "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"One\"\nINDEX 01 00:00:00\n"
                   "TRACK 02 AUDIO\nTITLE \"Two\"\nINDEX 00 00:08:00\nINDEX 01 00:10:00\n",
                   20 * kSecond,
                   {{1, 0, 10 * kSecond, "01 - One"}, {2, 10 * kSecond, 10 * kSecond, "02 - Two"}}},
        // Audio before track 1's INDEX 01, without an INDEX 00, is track 1's.
        LayoutCase{
            "LeadingAudioIsTrackOnes",
            "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:02:00\n"
            "TRACK 02 AUDIO\nINDEX 01 00:05:00\n",
            8 * kSecond,
            {{1, 0, 5 * kSecond, "album - 01"}, {2, 5 * kSecond, 3 * kSecond, "album - 02"}}},
        // With an INDEX 00 before it, it is a hidden track "00".
        LayoutCase{"HiddenTrack",
                   "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"A/B\"\nINDEX 00 00:00:00\n"
                   "INDEX 01 00:04:00\nTRACK 02 AUDIO\nINDEX 01 00:06:00\n",
                   9 * kSecond,
                   {{0, 0, 4 * kSecond, "album - 00"},
                    {1, 4 * kSecond, 2 * kSecond, "01 - A_B"},
                    {2, 6 * kSecond, 3 * kSecond, "album - 02"}}},
        // An INDEX 00 at the very start is no hidden track when INDEX 01 is there too.
        LayoutCase{"GapAtTheStartWithNothingBefore",
                   "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:00\n",
                   44100,
                   {{1, 0, 44100, "album - 01"}}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// The start of track 2 equals the length of the image, 10 seconds. That already counts as past the
// end, since no frame would be left for it.
TEST(TrackLayout, ATrackStartingPastTheEndFails) {
    const Result<std::vector<ImageTrack>> tracks =
        image_tracks(sheet_of("FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                              "TRACK 02 AUDIO\nINDEX 01 00:10:00\n"),
                     10 * kSecond, "album");
    ASSERT_FALSE(tracks.ok());
    EXPECT_EQ(tracks.reason(), "track 2 starts after the audio ends");
}

// The numbers rise and only the times fall back, from 5 seconds to 3. The parser accepts such a
// sheet, so the failure has to come from image_tracks.
TEST(TrackLayout, TracksStartingOutOfOrderFail) {
    const Result<std::vector<ImageTrack>> tracks =
        image_tracks(sheet_of("FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:05:00\n"
                              "TRACK 02 AUDIO\nINDEX 01 00:03:00\n"),
                     10 * kSecond, "album");
    ASSERT_FALSE(tracks.ok());
    EXPECT_EQ(tracks.reason(), "tracks out of order (track 2 starts before track 1 ends)");
}

// The sheet's fields by their unified keys; the track's performer before the disc's.
TEST(TrackLayout, FieldsComeFromTheDiscAndTheTrack) {
    const Result<std::vector<ImageTrack>> tracks =
        image_tracks(sheet_of(kFullSheet), 20 * kSecond, "album");
    ASSERT_TRUE(tracks.ok()) << tracks.reason();
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // The order of the fields is part of the check, and the lookups by index below rely on it.
    // Track 1 names no performer or songwriter, so both come from the disc, and the track number
    // carries the count of tracks after a slash.
    EXPECT_EQ((*tracks)[0].fields, (Fields{{"TITLE", "One"},
                                           {"ARTIST", "Disc Artist"},
                                           {"ALBUM", "The Disc"},
                                           {"ALBUMARTIST", "Disc Artist"},
                                           {"COMPOSER", "Disc Writer"},
                                           {"TRACKNUMBER", "1/2"},
                                           {"DATE", "1999"},
                                           {"GENRE", "Rock and Roll"},
                                           {"DISCNUMBER", "2"},
                                           {"ISRC", "USABC9900001"},
                                           {"CATALOGNUMBER", "0123456789012"}}));
    // Track 2 names its own performer and songwriter, which replace the disc's in the same places,
    // 1 and 4.
    EXPECT_EQ((*tracks)[1].fields[1], (std::pair<std::string, std::string>{"ARTIST", "Guest"}));
    EXPECT_EQ((*tracks)[1].fields[4],
              (std::pair<std::string, std::string>{"COMPOSER", "Track Writer"}));
}

}  // namespace
