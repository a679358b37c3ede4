// Bad inputs never fail and never damage a file: reading answers empty, and a writer either
// saves its tag or answers false and leaves the file as it was; the audio stays intact.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "availability.h"
#include "tags/fixed_set.h"
#include "tags/tag_tools.h"

namespace {

namespace fs = std::filesystem;
using tag_tools::Container;

// Each case builds an untagged file, spoils it, and sends it through the same test body. Reading
// must give no tags and no cover; then one title and a cover are written, and the case's Saved
// value selects what must be found afterwards. The byte and audio snapshots are taken between
// spoiling and writing, so the baseline is the spoiled file and not the original one. The helpers
// above the test patch RIFF bytes directly, to make chunks whose sizes and contents disagree.
enum class Saved { all, nothing, tags_without_cover };

struct BadCase {
    std::string name;
    Container container;
    std::function<void(const fs::path& input)> spoil;  // applied to an untagged input
    std::size_t cover_size;                            // of the cover given to the writer
    Saved saved;                                       // what the writer manages to save
};

// GoogleTest finds this through the argument's namespace and prints the case name in failure
// messages.
void PrintTo(const BadCase& c, std::ostream* out) {
    *out << c.name;
}

// Gives the value's four bytes with the lowest first, as RIFF sizes are stored: 64 becomes 40 00
// 00 00 in hex.
std::string le32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

// Puts a chunk with the body in front of the data chunk and sets the RIFF size to match.
void insert_chunk_before_data(const fs::path& wav, const std::string& id, const std::string& body) {
    std::string bytes = fixtures::read_bytes(wav);
    // The search stops at the first "data" in the file, so those four letters must not occur
    // earlier, in a header or chunk body. No padding byte is added, which RIFF requires after a
    // body of odd length; the bodies passed in here have 64 and 40 bytes.
    bytes.insert(bytes.find("data"), id + le32(static_cast<std::uint32_t>(body.size())) + body);
    // The size at offset 4 counts what follows the first 8 bytes, so a file of 1000 bytes stores
    // 992. It has to be computed after the insertion.
    bytes.replace(4, 4, le32(static_cast<std::uint32_t>(bytes.size() - 8)));
    fixtures::write_bytes(wav, bytes);
}

// The bytes of an ID3v2.3 tag written by mutagen into a scratch WAV.
std::string id3_tag_bytes(const fs::path& folder) {
    const fs::path scratch =
        fixtures::make_wav(folder, "scratch.wav", 8000, 1, fixtures::WavEncoding::pcm16, 0.01);
    tag_tools::write_id3(scratch, {{"TIT2", "Hidden"}, {"TPE1", "Hidden artist"}});
    const std::string bytes = fixtures::read_bytes(scratch);
    // Skips the four-letter chunk ID and the four-byte size, so the result starts with the tag's
    // own header. It runs to the end of the file, which relies on the ID3 chunk being the last
    // one.
    return bytes.substr(bytes.rfind("id3 ") + 8);
}

void replace_with_garbage(const fs::path& input) {
    fixtures::write_bytes(input, "not a sound file at all, only text that no reader can parse");
}

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, ReadsNothingAndDamagesNothing) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "built without the tag library";
    const BadCase& c = GetParam();
    fixtures::TempDir dir;
    const fs::path input = tag_tools::make_untagged(dir.path(), "input", c.container);
    c.spoil(input);
    EXPECT_TRUE(read_metadata(input.string()).empty());
    EXPECT_FALSE(extract_cover_art(input.string()));

    // Taken after the read checks, so these bytes are what a failed write has to leave behind.
    const std::string bytes = fixtures::read_bytes(input);
    const auto audio = fixtures::decode_s32(input);
    const TagSet tags = tag_tools::tag_set({{"title", "Written"}});
    // The cover is a run of the letter c merely labelled as PNG; between cases only its length
    // differs.
    const std::optional<CoverArt> cover = CoverArt{std::string(c.cover_size, 'c'), "image/png"};
    const TagWriteReport report = tag_tools::write_ours(c.container, input, tags, cover);
    // Stands before the switch because the audio has to survive whichever outcome the case
    // expects.
    EXPECT_EQ(fixtures::decode_s32(input), audio);
    switch (c.saved) {
        case Saved::all:
            EXPECT_TRUE(report.saved());
            EXPECT_EQ(read_metadata(input.string()), tags);
            EXPECT_EQ(extract_cover_art(input.string()), cover);
            break;
        case Saved::nothing:
            EXPECT_TRUE(report.tags_failure);
            EXPECT_EQ(fixtures::read_bytes(input), bytes);
            break;
        case Saved::tags_without_cover:
            // A cover that fails must not take the tags with it: the two failures are reported
            // separately, and the title has to be readable afterwards.
            EXPECT_FALSE(report.tags_failure);
            EXPECT_TRUE(report.cover_failure);
            EXPECT_EQ(read_metadata(input.string()), tags);
            EXPECT_FALSE(extract_cover_art(input.string()));
            break;
    }
}

constexpr std::size_t small_cover = 100;
// 20 << 20 is 20,971,520 bytes. A FLAC metadata block stores its length in 24 bits and so holds at
// most 16,777,215, which is why only the FLAC case loses this cover.
constexpr std::size_t huge_cover = 20 << 20;

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadCase{"wav_without_tag", Container::wav, [](const fs::path&) {}, small_cover, Saved::all},
        BadCase{"wav_unparsable", Container::wav, replace_with_garbage, small_cover,
                Saved::nothing},
        BadCase{"flac_unparsable", Container::flac, replace_with_garbage, small_cover,
                Saved::nothing},
        BadCase{"m4a_unparsable", Container::m4a, replace_with_garbage, small_cover,
                Saved::nothing},
        BadCase{"wav_garbage_id3_chunk", Container::wav,
                [](const fs::path& wav) {
                    insert_chunk_before_data(wav, "id3 ", std::string(64, '\x5a'));
                },
                small_cover, Saved::all},
        BadCase{"wav_id3_chunk_shorter_than_its_tag", Container::wav,
                [](const fs::path& wav) {
                    // The chunk's size field says 40, matching the cut body, while the tag header
                    // inside still declares the full length of the tag.
                    insert_chunk_before_data(wav, "id3 ",
                                             id3_tag_bytes(wav.parent_path()).substr(0, 40));
                },
                small_cover, Saved::all},
        BadCase{"wav_file_ends_inside_the_id3_chunk", Container::wav,
                [](const fs::path& wav) {
                    tag_tools::write_id3(wav, {{"TIT2", "Cut"}, {"TPE1", "Cut artist"}});
                    const std::string bytes = fixtures::read_bytes(wav);
                    // Keeps the 8 bytes of chunk header and 22 bytes of the tag, so the file stops
                    // just after the tag's 10-byte header, while the chunk's size still promises
                    // the rest.
                    fixtures::write_bytes(wav, bytes.substr(0, bytes.rfind("id3 ") + 30));
                },
                small_cover, Saved::all},
        BadCase{"flac_damaged_picture_block", Container::flac,
                [](const fs::path& flac) {
                    const fs::path png = flac.parent_path() / "cover.png";
                    fixtures::write_bytes(png, tag_tools::png_image());
                    // The title is valid, yet the test expects reading to answer empty: a file
                    // with a damaged picture block yields none of its tags.
                    tag_tools::run_metaflac({"--set-tag=TITLE=Partial",
                                             "--import-picture-from=3|image/png|||" + png.string()},
                                            flac);
                    // The MIME type's length now runs far past the block's end.
                    std::string bytes = fixtures::read_bytes(flac);
                    // The length is a big-endian number in the four bytes right before the MIME
                    // text, hence the minus 4. It becomes 2,147,483,647, and since four bytes
                    // replace four, nothing else in the file moves.
                    bytes.replace(bytes.find("image/png") - 4, 4, "\x7f\xff\xff\xff");
                    fixtures::write_bytes(flac, bytes);
                },
                small_cover, Saved::nothing},
        BadCase{"wav_huge_cover", Container::wav, [](const fs::path&) {}, huge_cover, Saved::all},
        BadCase{"flac_huge_cover_does_not_fit_a_block", Container::flac, [](const fs::path&) {},
                huge_cover, Saved::tags_without_cover},
        BadCase{"m4a_huge_cover", Container::m4a, [](const fs::path&) {}, huge_cover, Saved::all}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return info.param.name; });

}  // namespace
