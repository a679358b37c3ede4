// A damaged cover never fails the audio: it travels as bytes, never decoded, and FFmpeg's
// complaints about it while probing the file do not count. Covers written and read by mutagen.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "availability.h"
#include "engine/conversion.h"
#include "engine/conversion_log.h"
#include "support/fixtures.h"
#include "support/images.h"
#include "support/mutagen.h"

namespace {

namespace fs = fixtures::fs;

// A PNG whose first chunk declares far more bytes than the file holds: FFmpeg's PNG decoder
// says "chunk too big".
std::string damaged_png() {
    std::string png = fixtures::png_image(4, 4);
    png.replace(8, 4, "\x7F\xFF\xFF\xFF");
    return png;
}

// "title|artist|pictures|SHA-1 of the first picture", as mutagen reads the file.
std::string basic_tags(const fs::path& file) {
    std::string text =
        fixtures::command_output(fixtures::mutagen_tool({"read-basic", file.string()}));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

using CoverCase = std::tuple<const char*, const char*>;  // source extension, target format

class DamagedCover : public ::testing::TestWithParam<CoverCase> {};

TEST_P(DamagedCover, TravelsAsBytesAndTheAudioConverts) {
    const auto& [ext, format] = GetParam();
    if (std::string(format) == "cd_wav" && !CD_WAV_AVAILABLE) GTEST_SKIP() << "no CD WAV";
    fixtures::TempDir dir;
    const fs::path wav =
        fixtures::make_wav(dir.path(), "song.wav", 48000, 2, fixtures::WavEncoding::pcm24, 0.3);
    const std::string extension = ext;
    const fs::path source = extension == ".wav"    ? wav
                            : extension == ".flac" ? fixtures::make_flac(wav, dir / "song.flac")
                                                   : fixtures::make_alac(wav, dir / "song.m4a");
    fixtures::write_bytes(dir / "cover.png", damaged_png());
    ASSERT_EQ(fixtures::run_command(fixtures::mutagen_tool(
                  {"write-basic", source.string(), (dir / "cover.png").string(), "Song", "Band"})),
              0);
    const std::string source_tags = basic_tags(source);
    fs::create_directory(dir / "out");

    const ConversionResult result =
        convert_file(source.string(), *parse_format(format), (dir / "out").string());
    ASSERT_EQ(result.status, ConversionStatus::ok) << failure_text(result);
    // Without a tag step, ffmpeg copies a cover into ALAC itself; one it cannot read is left out,
    // and said so.
    std::vector<std::string> notes;
    if (!TAGGER_AVAILABLE && std::string(format) == "alac")
        notes.emplace_back(
            "Cover not written: ffmpeg cannot copy the picture embedded in the source");
    EXPECT_EQ(result.notes, notes);
    const fs::path output = dir / "out" / result.output_file;
    EXPECT_EQ(fixtures::probe_stream(output, "duration_ts"),
              std::string(format) == "cd_wav" ? "13230" : "14400");
    if (TAGGER_AVAILABLE) {
        EXPECT_EQ(basic_tags(output), source_tags);
    }
}

INSTANTIATE_TEST_SUITE_P(EverySource, DamagedCover,
                         ::testing::Values(CoverCase{".m4a", "flac"}, CoverCase{".m4a", "wav"},
                                           CoverCase{".m4a", "cd_wav"}, CoverCase{".flac", "alac"},
                                           CoverCase{".flac", "wav"}, CoverCase{".flac", "cd_wav"},
                                           CoverCase{".wav", "flac"}, CoverCase{".wav", "alac"},
                                           CoverCase{".wav", "cd_wav"}),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)).substr(1) + "_to_" +
                                    std::get<1>(info.param);
                         });

}  // namespace
