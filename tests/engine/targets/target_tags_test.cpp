// Tags and cover go from the input to the output of every target; written into the inputs and
// read back from the outputs with mutagen, independently of our own tag code.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "availability.h"
#include "engine/conversion.h"
#include "engine/targets/target_checks.h"
#include "support/fixtures.h"
#include "support/images.h"
#include "support/mutagen.h"
#include "tags/fixed_set.h"

namespace {

using fixtures::WavEncoding;
namespace fs = fixtures::fs;

// The title, the artist, the number of pictures and the first picture's digest, as mutagen reads
// them.
std::string read_tags(const fs::path& path) {
    return fixtures::command_output(fixtures::mutagen_tool({"read-basic", path.string()}));
}

struct TagCase {
    const char* name;
    const char* source_ext;
    const char* format;
    friend std::ostream& operator<<(std::ostream& out, const TagCase& c) { return out << c.name; }
};

class TagsCarried : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagsCarried, TitleArtistAndOneCoverReachTheOutput) {
    const TagCase& c = GetParam();
    if (std::string(c.format) == "cd_wav" && !CD_WAV_AVAILABLE)
        GTEST_SKIP() << "no CD WAV without libsndfile and libsoxr";
    fixtures::TempDir dir;
    const auto wav = fixtures::make_wav(dir.path(), "song.wav", 44100, 2, WavEncoding::pcm24, 0.2);
    const fs::path source = target_checks::encode_as(wav, c.source_ext);
    const fs::path cover = dir / "cover.png";
    fixtures::write_bytes(cover, fixtures::png_image(2, 2));
    ASSERT_EQ(fixtures::run_command(fixtures::mutagen_tool(
                  {"write-basic", source.string(), cover.string(), "T\u00eftle", "Artist"})),
              0);
    const std::string source_tags = read_tags(source);
    ASSERT_EQ(source_tags.substr(0, 16), "T\u00eftle|Artist|1|");

    const auto out_dir = dir / "out";
    fs::create_directory(out_dir);
    const ConversionResult result =
        convert_file(source.string(), *parse_format(c.format), out_dir.string());
    ASSERT_EQ(result.status, ConversionStatus::ok) << result.reason.value_or("");
    const std::string output_tags = read_tags(out_dir / result.output_file);
    if (TAGGER_AVAILABLE)
        EXPECT_EQ(output_tags, source_tags);
    else  // the source's tags are dropped and none are written
        EXPECT_EQ(output_tags.substr(0, 2), "||");
}

INSTANTIATE_TEST_SUITE_P(Targets, TagsCarried,
                         ::testing::Values(TagCase{"flac_to_wav", ".flac", "wav"},
                                           TagCase{"alac_to_wav", ".m4a", "wav"},
                                           TagCase{"flac_to_cd_wav", ".flac", "cd_wav"},
                                           TagCase{"alac_to_cd_wav", ".m4a", "cd_wav"},
                                           TagCase{"wav_to_flac", ".wav", "flac"},
                                           TagCase{"alac_to_flac", ".m4a", "flac"},
                                           TagCase{"wav_to_alac", ".wav", "alac"},
                                           TagCase{"flac_to_alac", ".flac", "alac"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cover past the 16 MiB a FLAC PICTURE block holds: the audio and the tags arrive, and the
// entry says the cover did not.
TEST(CoverTooLarge, ForFlacIsNamedInANoteAndTheTagsStillArrive) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "no tags without the tag library";
    fixtures::TempDir dir;
    const auto wav = fixtures::make_wav(dir.path(), "song.wav", 44100, 2, WavEncoding::pcm16, 0.2);
    TagSet tags;
    tags.set("title", "Big cover");
    ASSERT_TRUE(
        write_id3v2_to_wav(wav.string(), tags, std::string(17 << 20, 'c'), "image/png").saved());
    const auto out_dir = dir / "out";
    fs::create_directory(out_dir);

    const ConversionResult result = convert_file(wav.string(), FormatType::flac, out_dir.string());
    ASSERT_EQ(result.status, ConversionStatus::ok) << result.reason.value_or("");
    EXPECT_EQ(result.notes, std::vector<std::string>{"Cover not written: the picture is larger "
                                                     "than a FLAC PICTURE block can hold"});
    EXPECT_EQ(read_tags(out_dir / result.output_file), "Big cover||0|\n");
}

}  // namespace
