// write_all_tags and read_all_tags on files they cannot handle: the answer carries the reason,
// nothing is thrown, and the file, its audio above all, stays as it was.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "availability.h"
#include "tags/all_tags.h"
#include "tags/tag_tools.h"

namespace {

namespace fs = std::filesystem;
using tag_tools::Container;

// In the order, and with what, every container gives them back.
const AllTags some_tags{{{"MUSICBRAINZ_TRACKID", {"id"}}, {"TITLE", {"Written"}}},
                        {{tag_tools::png_image(), "image/png", 3, ""}}};

// Takes the right to write away, for root too (which ignores the mode), and gives it back.
class ReadOnly {
  public:
    // Clearing the mode's write bits is enough for an ordinary user. If access still allows
    // writing, as it does for root, the immutable attribute is tried; that needs chattr, a file
    // system that supports it and the right to set it, so it may fail. Callers must therefore ask
    // holds() before relying on the lock.
    explicit ReadOnly(const fs::path& file) : file_(file) {
        fs::permissions(file, fs::perms::owner_read);
        if (access(file.c_str(), W_OK) == 0)
            immutable_ = fixtures::run_command({"chattr", "+i", file.string()}) == 0;
    }
    // An immutable file cannot be deleted, so the attribute has to go before the temporary folder
    // does. Declaring the ReadOnly after the TempDir ensures this, as locals are destroyed in
    // reverse order.
    ~ReadOnly() {
        if (immutable_) fixtures::run_command({"chattr", "-i", file_.string()});
    }
    // Asks the system afresh instead of trusting that either step in the constructor worked.
    bool holds() const { return access(file_.c_str(), W_OK) != 0; }

  private:
    fs::path file_;
    // True only when chattr succeeded, so the destructor undoes nothing that was not done.
    bool immutable_ = false;
};

// One way to spoil a file, with the container to start from; the name becomes part of the test's
// name.
struct ErrorCase {
    std::string name;
    Container container;
    std::function<void(const fs::path&)> spoil;  // applied to an untagged file
};

// Lets GoogleTest show a failing case by its name instead of as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.name;
}

// Only the content changes: the file keeps its extension, which still promises a sound file.
void replace_with_text(const fs::path& file) {
    fixtures::write_bytes(file, "not a sound file, only text that no tag reader can parse");
}

// The length of the picture's MIME type runs far past the block's end.
void damage_flac_picture_block(const fs::path& flac) {
    // metaflac writes a sound picture block first, so that a single field is wrong afterwards. The
    // title gives the file a readable field too, yet the test expects nothing at all to be read
    // from it.
    const fs::path png = flac.parent_path() / "cover.png";
    fixtures::write_bytes(png, tag_tools::png_image());
    tag_tools::run_metaflac(
        {"--set-tag=TITLE=Before", "--import-picture-from=3|image/png|||" + png.string()}, flac);
    std::string bytes = fixtures::read_bytes(flac);
    // In a picture block the four bytes before the MIME type hold its length, big-endian. Here
    // they change from 9, for "image/png", to 0x7fffffff, while the block's own length stays as it
    // was. The replacement is also four bytes, so nothing in the file moves.
    bytes.replace(bytes.find("image/png") - 4, 4, "\x7f\xff\xff\xff");
    fixtures::write_bytes(flac, bytes);
}

class AllTagsErrors : public ::testing::TestWithParam<ErrorCase> {};

// The bytes are taken after spoiling and compared after both calls, so neither reading nor the
// refused write may touch even a damaged file.
TEST_P(AllTagsErrors, AnswerWithTheReasonAndLeaveTheFileAlone) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "built without the tag library";
    const ErrorCase& c = GetParam();
    fixtures::TempDir dir;
    const fs::path file = tag_tools::make_untagged(dir.path(), "input", c.container);
    c.spoil(file);
    const std::string bytes = fixtures::read_bytes(file);
    EXPECT_TRUE(read_all_tags(file.string()).empty());
    const TagWriteReport report = write_all_tags(file.string(), some_tags);
    // Stops the test here when there is no failure, since the next line dereferences the optional.
    ASSERT_TRUE(report.tags_failure);
    EXPECT_FALSE(report.tags_failure->empty());
    EXPECT_EQ(fixtures::read_bytes(file), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllTagsErrors,
    ::testing::Values(ErrorCase{"wav_of_text", Container::wav, replace_with_text},
                      ErrorCase{"flac_of_text", Container::flac, replace_with_text},
                      ErrorCase{"m4a_of_text", Container::m4a, replace_with_text},
                      ErrorCase{"flac_damaged_picture_block", Container::flac,
                                damage_flac_picture_block}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// Not skipped without the tag library: in either build nothing is read, the write reports a
// failure and the bytes stay. The wording of the reason is left open, as it may differ between
// builds.
TEST(AllTagsErrors, FileOfAnotherKindIsNoTagContainer) {
    fixtures::TempDir dir;
    const fs::path other = dir / "notes.ogg";
    fixtures::write_bytes(other, "OggS and nothing more");
    EXPECT_TRUE(read_all_tags(other.string()).empty());
    const TagWriteReport report = write_all_tags(other.string(), some_tags);
    ASSERT_TRUE(report.tags_failure);
    EXPECT_EQ(fixtures::read_bytes(other), "OggS and nothing more");
}

class AllTagsReadOnly : public ::testing::TestWithParam<Container> {};

TEST_P(AllTagsReadOnly, ReadsButDoesNotWrite) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "built without the tag library";
    fixtures::TempDir dir;
    const fs::path file = tag_tools::make_untagged(dir.path(), "input", GetParam());
    // The tags have to be written before the file is locked; they are what the later read must
    // find.
    ASSERT_TRUE(write_all_tags(file.string(), some_tags).saved());
    const std::string bytes = fixtures::read_bytes(file);
    const auto audio = fixtures::decode_s32(file);
    const ReadOnly read_only(file);
    // Without a working lock the write below would succeed and prove nothing, so the test is
    // skipped.
    if (!read_only.holds()) GTEST_SKIP() << "the file system lets this user write anyway";
    EXPECT_EQ(read_all_tags(file.string()), some_tags);
    const TagWriteReport report = write_all_tags(file.string(), AllTags{{{"TITLE", {"New"}}}, {}});
    ASSERT_TRUE(report.tags_failure);
    EXPECT_FALSE(report.tags_failure->empty());
    // Equal bytes already imply equal audio; the decoding below states separately that the sound
    // survived.
    EXPECT_EQ(fixtures::read_bytes(file), bytes);
    EXPECT_EQ(fixtures::decode_s32(file), audio);
}

INSTANTIATE_TEST_SUITE_P(EachContainer, AllTagsReadOnly,
                         ::testing::Values(Container::wav, Container::flac, Container::m4a),
                         [](const auto& info) {
                             // Drops the dot from the extension, since GoogleTest allows only
                             // letters, digits and underscores in test names.
                             return tag_tools::extension_of(info.param).substr(1);
                         });

// What one container cannot hold is reported and left out; the rest is written.
TEST(AllTagsErrors, PictureTooLargeOrOfUnknownFormatIsLeftOutAndReported) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "built without the tag library";
    fixtures::TempDir dir;
    const TaggedPicture small{tag_tools::png_image(), "image/png", 3, "Front"};
    struct Case {
        Container container;
        TaggedPicture refused;
        std::string reason;
    };
    // A FLAC block states its length in 24 bits, at most 16777215 bytes, and 20 << 20 is 20971520.
    // The MP4 case is refused for its format instead, being only ten bytes long.
    for (const Case& c : {Case{Container::flac,
                               {std::string(20 << 20, 'p'), "image/png", 4, ""},
                               "the picture is larger than a FLAC PICTURE block can hold"},
                          Case{Container::m4a,
                               {"plain text", "text/plain", 4, ""},
                               "MP4 holds only JPEG, PNG, BMP and GIF pictures"}}) {
        const fs::path file = tag_tools::make_untagged(dir.path(), "big", c.container);
        const TagWriteReport report =
            write_all_tags(file.string(), AllTags{{{"TITLE", {"Kept"}}}, {c.refused, small}});
        // A refused picture is reported in cover_failure and leaves tags_failure empty. It comes
        // first in the list, which shows that the small picture after it is still written.
        EXPECT_FALSE(report.tags_failure);
        EXPECT_EQ(report.cover_failure, c.reason);
        const AllTags back = read_all_tags(file.string());
        EXPECT_EQ(back.fields, (decltype(AllTags::fields){{"TITLE", {"Kept"}}}));
        ASSERT_EQ(back.pictures.size(), 1u);
        // Only the data is compared, because MP4 would not return the description "Front".
        EXPECT_EQ(back.pictures[0].data, small.data);
    }
}

// TagLib would store "A1" as track 0; the number is left out instead, the other fields kept.
TEST(AllTagsErrors, NumberThatIsNoWholeNumberHasNoMp4Atom) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "built without the tag library";
    fixtures::TempDir dir;
    const fs::path file = tag_tools::make_untagged(dir.path(), "letters", Container::m4a);
    // The write still counts as saved, although the track number is left out.
    ASSERT_TRUE(write_all_tags(file.string(), AllTags{{{"TITLE", {"Kept"}},
                                                       {"TRACKNUMBER", {"A1"}},
                                                       {"DISCNUMBER", {" 2 "}},
                                                       {"DISCTOTAL", {"3"}}},
                                                      {}})
                    .saved());
    const tag_tools::json atoms = tag_tools::dump_mp4(file, dir / "cover")["atoms"];
    // The atom is absent altogether; a track 0 would be read as a real number.
    EXPECT_FALSE(atoms.contains("trkn"));
    // Number and total share one atom as a pair: " 2 " loses its spaces and joins the total "3" as
    // [2, 3].
    EXPECT_EQ(atoms["disk"], tag_tools::json::array({tag_tools::json::array({2, 3})}));
    EXPECT_EQ(atoms["©nam"], tag_tools::json::array({"Kept"}));
}

// ID3v2.3 keeps a date in frames that begin with its year: a date without one is lost, and said
// so; a year is kept with as much of the date as the frames hold.
TEST(AllTagsErrors, DateWithoutAYearIsReportedForWav) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "built without the tag library";
    fixtures::TempDir dir;
    struct Case {
        const char* date;
        std::optional<std::string> failure;
        const char* stored;
    };
    // A year counts only at the start, so "03/04/2021" is refused although it contains one.
    // "2021-03" comes back as "2021" with no failure, as the frame for day and month needs both.
    for (const Case& c :
         {Case{"Spring 2021", "DATE \"Spring 2021\" has no year ID3v2.3 can store", ""},
          Case{"03/04/2021", "DATE \"03/04/2021\" has no year ID3v2.3 can store", ""},
          Case{"2021-03", std::nullopt, "2021"}}) {
        const fs::path wav = tag_tools::make_untagged(dir.path(), "dated", Container::wav);
        const TagWriteReport report =
            write_all_tags(wav.string(), AllTags{{{"TITLE", {"Kept"}}, {"DATE", {c.date}}}, {}});
        EXPECT_EQ(report.tags_failure, c.failure) << c.date;
        const AllTags back = read_all_tags(wav.string());
        decltype(AllTags::fields) expected{{"TITLE", {"Kept"}}};
        // An empty stored text means that no DATE field may come back at all, not one with an
        // empty value.
        if (*c.stored) expected.push_back({"DATE", {c.stored}});
        EXPECT_EQ(back.fields, expected) << c.date;
    }
}

// The layout comment describes the stream: it is no tag to carry, and a rewrite keeps it.
TEST(AllTagsErrors, FlacChannelLayoutCommentStaysAndIsNoTag) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "built without the tag library";
    fixtures::TempDir dir;
    const fs::path wav = dir / "quad.wav";
    // The mask 0x33 has four bits set, one for each of the four channels.
    fixtures::write_wav(wav, 44100, 4, fixtures::WavEncoding::pcm16, fixtures::sine(44100, 4, 0.1),
                        0x33);
    const fs::path flac = fixtures::make_flac(wav, dir / "quad.flac");
    // The comment is in the file at this point, yet the reader must not offer it as a field.
    EXPECT_TRUE(read_all_tags(flac.string()).fields.empty());
    ASSERT_TRUE(write_all_tags(flac.string(), AllTags{{{"TITLE", {"Four"}}}, {}}).saved());
    // Read with the FLAC tools rather than read_all_tags, which hides the layout comment. The
    // order matters too: it stays ahead of the new title.
    EXPECT_EQ(tag_tools::flac_comments(flac),
              (std::vector<std::string>{"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0033", "TITLE=Four"}));
}

// The reverse of the other tests: it runs only in a build without the tag library.
TEST(AllTagsWithoutTagger, ReadsNothingAndSaysWhyNothingIsWritten) {
    if (TAGGER_AVAILABLE) GTEST_SKIP() << "built with the tag library";
    fixtures::TempDir dir;
    const fs::path file = tag_tools::make_untagged(dir.path(), "input", Container::flac);
    // Gives the file a real title, so that an empty answer shows the reader's limit and not an
    // untagged file.
    tag_tools::run_metaflac({"--set-tag=TITLE=Kept"}, file);
    const std::string bytes = fixtures::read_bytes(file);
    EXPECT_TRUE(read_all_tags(file.string()).empty());
    EXPECT_EQ(write_all_tags(file.string(), some_tags).tags_failure,
              "this build has no tag library");
    EXPECT_EQ(fixtures::read_bytes(file), bytes);
}

}  // namespace
