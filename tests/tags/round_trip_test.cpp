// Tags and cover read from each container, written into each container, checked with an
// independent reader of the output.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "availability.h"
#include "tags/fixed_set.h"
#include "tags/tag_tools.h"

namespace {

namespace fs = std::filesystem;
using tag_tools::Container;
using tag_tools::json;

// Two suites share this code, and the build decides which one runs. With the tag library, each
// pair reads a tagged source, writes the result into an untagged target, and checks the target
// first with outside tools and then with read_metadata and extract_cover_art. Without it, a tagged
// file must read as empty and keep its bytes when a write is tried. The expect_ helpers hold what
// each container's output must look like; two of them also leave the cover they find in a scratch
// file, which the test compares afterwards.
struct Pair {
    Container from;
    Container to;
};

void PrintTo(const Pair& pair, std::ostream* out) {
    *out << tag_tools::extension_of(pair.from) << " to " << tag_tools::extension_of(pair.to);
}

class RoundTrip : public ::testing::TestWithParam<Pair> {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (!TAGGER_AVAILABLE) GTEST_SKIP() << "built without the tag library";
        fixtures::write_bytes(cover_png, tag_tools::png_image());
    }
    // Must stay declared before cover_png, whose initializer uses it: members are built in order
    // of declaration.
    fixtures::TempDir dir;
    const fs::path cover_png = dir / "cover.png";
};

// Builds the key=value lines expected in a FLAC file, in the order of the set. A track number 5
// with total 10 gives only "tracknumber=5", as the totals are not expected in the output.
std::vector<std::string> comments_without_totals(const TagSet& tags) {
    std::vector<std::string> lines;
    for (const auto& [key, value] : tags)
        if (key != "totaltracks" && key != "totaldiscs") lines.push_back(key + "=" + value);
    return lines;
}

void expect_wav_written(const fs::path& wav, const fs::path& scratch) {
    const json found = tag_tools::dump_id3(wav, scratch);
    // Exactly one chunk, with the lower-case ID. The reader accepts the upper-case spelling too,
    // so only this check notices a change in what is written.
    EXPECT_EQ(std::count(found["chunks"].begin(), found["chunks"].end(), "id3 "), 1);
    EXPECT_EQ(std::count(found["chunks"].begin(), found["chunks"].end(), "ID3 "), 0);
    EXPECT_EQ(found["version"], json::array({2, 3, 0}));
    std::vector<std::string> ids;
    std::map<std::string, json> texts;
    for (const json& frame : found["frames"]) {
        ids.push_back(frame["id"]);
        EXPECT_EQ(frame["encoding"], 1) << frame["id"];  // UTF-16 with byte-order mark
        // The picture frame carries no text. Looking up a frame that is missing from the map gives
        // a null value, so it shows up as a failed comparison.
        if (frame.contains("text")) texts[frame["id"]] = frame["text"];
    }
    // Compares the order as well as the presence of the frames. The date takes two of them, since
    // ID3v2.3 keeps the year apart from the day and month.
    EXPECT_EQ(ids, (std::vector<std::string>{"TIT2", "TPE1", "TALB", "TYER", "TDAT", "TCON", "TRCK",
                                             "TPOS", "TPE2", "TCOM", "APIC"}));
    EXPECT_EQ(texts["TIT2"], json::array({tag_tools::sample_title}));
    EXPECT_EQ(texts["TYER"], json::array({"2021"}));
    // Day before month: 2021-03-04 is stored as "0403".
    EXPECT_EQ(texts["TDAT"], json::array({"0403"}));
    // The number stands alone, without a slash and total.
    EXPECT_EQ(texts["TRCK"], json::array({"5"}));
    EXPECT_EQ(texts["TPOS"], json::array({"1"}));
    const json& apic = found["frames"].back();
    EXPECT_EQ(apic["mime"], "image/png");
    // Type 3 is the front cover.
    EXPECT_EQ(apic["type"], 3);
    EXPECT_EQ(apic["desc"], "Cover");
}

void expect_flac_written(const fs::path& flac, const TagSet& read, const fs::path& scratch) {
    EXPECT_EQ(tag_tools::flac_comments(flac), comments_without_totals(read));
    const auto blocks = tag_tools::flac_blocks(flac);
    // rfind with position 0 only tests whether the description starts with PICTURE. Counting the
    // blocks catches a second picture, which the search for the expected one would not.
    EXPECT_EQ(std::count_if(blocks.begin(), blocks.end(),
                            [](const std::string& b) { return b.rfind("PICTURE", 0) == 0; }),
              1);
    EXPECT_NE(std::find(blocks.begin(), blocks.end(), "PICTURE 3 image/png"), blocks.end());
    EXPECT_EQ(tag_tools::flac_first_picture(flac, scratch), tag_tools::png_image());
}

void expect_m4a_written(const fs::path& m4a, const std::vector<std::string>& boxes_before,
                        const fs::path& scratch) {
    const json found = tag_tools::dump_mp4(m4a, scratch);
    const json& atoms = found["atoms"];
    EXPECT_EQ(atoms["©nam"], json::array({tag_tools::sample_title}));
    EXPECT_EQ(atoms["©day"], json::array({"2021-03-04"}));
    EXPECT_EQ(atoms["©wrt"], json::array({"Sjón"}));
    // The pair always has room for a total; 0 marks it as not given.
    EXPECT_EQ(atoms["trkn"], json::array({json::array({5, 0})}));
    EXPECT_EQ(atoms["disk"], json::array({json::array({1, 0})}));
    EXPECT_TRUE(atoms.contains("©too")) << "the encoder's own atom stays";
    EXPECT_EQ(found["covr"], json::array({14}));  // PNG
    // Writing tags must not add, drop or reorder the listed boxes, so the list taken before the
    // write has to match.
    EXPECT_EQ(found["boxes"].get<std::vector<std::string>>(), boxes_before);
}

TEST_P(RoundTrip, CarriesTagsAndCoverIntoTheOtherContainer) {
    const auto [from, to] = GetParam();
    const fs::path source = tag_tools::make_tagged(dir.path(), "source", from, cover_png);
    const TagSet read = read_metadata(source.string());
    const std::optional<CoverArt> cover = extract_cover_art(source.string());
    // The expected tags depend on the source container, so a change in how one container is read
    // belongs in sample_tags_as_read.
    EXPECT_EQ(read, tag_tools::sample_tags_as_read(from));
    // Stops the test here if there is no cover, because the next line dereferences it.
    ASSERT_TRUE(cover);
    EXPECT_EQ(*cover, (CoverArt{tag_tools::png_image(), "image/png"}));

    const fs::path target = tag_tools::make_untagged(dir.path(), "target", to);
    const auto audio = fixtures::decode_s32(target);
    // Must be taken before write_ours changes the file. The other containers have no boxes and get
    // an empty list, which is not used.
    const auto boxes =
        to == Container::m4a
            ? tag_tools::dump_mp4(target, dir / "none")["boxes"].get<std::vector<std::string>>()
            : std::vector<std::string>();
    EXPECT_TRUE(tag_tools::write_ours(to, target, read, cover).saved());
    EXPECT_EQ(fixtures::decode_s32(target), audio);

    const fs::path scratch = dir / "found-cover";
    switch (to) {
        case Container::wav:
            expect_wav_written(target, scratch);
            break;
        case Container::flac:
            expect_flac_written(target, read, scratch);
            break;
        case Container::m4a:
            expect_m4a_written(target, boxes, scratch);
            break;
    }
    // The FLAC helper has already compared the picture bytes itself; for WAV and M4A the dump left
    // them in the scratch file.
    if (to != Container::flac) {
        EXPECT_EQ(fixtures::read_bytes(scratch), tag_tools::png_image());
    }

    // And back through our own reader: the same values, totals aside where they are not stored.
    const TagSet again = read_metadata(target.string());
    for (const auto& [key, value] : read) {
        if (key == "totaltracks" || key == "totaldiscs") continue;
        // Ends the test on a missing field, since get then returns null and the next line would
        // dereference it.
        ASSERT_TRUE(again.get(key)) << key;
        EXPECT_EQ(*again.get(key), value) << key;
    }
    EXPECT_EQ(extract_cover_art(target.string()), cover);
}

// GoogleTest allows only letters, digits and underscores in these names, so the extension's
// leading dot is cut off: "wav_to_flac".
std::string pair_name(const ::testing::TestParamInfo<Pair>& info) {
    return tag_tools::extension_of(info.param.from).substr(1) + "_to_" +
           tag_tools::extension_of(info.param.to).substr(1);
}

// All nine combinations of the three containers, including each one into itself.
INSTANTIATE_TEST_SUITE_P(
    EachPair, RoundTrip,
    ::testing::Values(Pair{Container::wav, Container::wav}, Pair{Container::wav, Container::flac},
                      Pair{Container::wav, Container::m4a}, Pair{Container::flac, Container::wav},
                      Pair{Container::flac, Container::flac}, Pair{Container::flac, Container::m4a},
                      Pair{Container::m4a, Container::wav}, Pair{Container::m4a, Container::flac},
                      Pair{Container::m4a, Container::m4a}),
    pair_name);

// Without the tag library a tagged file of each container gives nothing and is left as it was.
class WithoutTagger : public ::testing::TestWithParam<Container> {};

// The skip is the reverse of the one in RoundTrip, so in any one build just one of the two suites
// does its work.
TEST_P(WithoutTagger, ReadsAndWritesNothing) {
    if (TAGGER_AVAILABLE) GTEST_SKIP() << "built with the tag library";
    fixtures::TempDir dir;
    fixtures::write_bytes(dir / "cover.png", tag_tools::png_image());
    const fs::path file =
        tag_tools::make_tagged(dir.path(), "tagged", GetParam(), dir / "cover.png");
    const std::string bytes = fixtures::read_bytes(file);
    EXPECT_TRUE(read_metadata(file.string()).empty());
    EXPECT_FALSE(extract_cover_art(file.string()));
    const std::optional<CoverArt> cover = CoverArt{tag_tools::png_image(), "image/png"};
    const TagWriteReport report =
        tag_tools::write_ours(GetParam(), file, tag_tools::sample_tags_as_read(GetParam()), cover);
    // Compares the exact wording, so a change to the message has to be made here too.
    EXPECT_EQ(report.tags_failure, "this build has no tag library");
    EXPECT_EQ(fixtures::read_bytes(file), bytes);
}

INSTANTIATE_TEST_SUITE_P(EachContainer, WithoutTagger,
                         ::testing::Values(Container::wav, Container::flac, Container::m4a),
                         [](const ::testing::TestParamInfo<Container>& info) {
                             return tag_tools::extension_of(info.param).substr(1);
                         });

}  // namespace
