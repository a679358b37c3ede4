// WAV files as recorders and other programs write them, through every target: RF64 and BW64,
// LIST/INFO tags with and without an ID3 tag, WAVE_FORMAT_EXTENSIBLE layouts, a cut data chunk.
// Outputs are read by ffprobe and mutagen; samples by ffmpeg.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "availability.h"
#include "engine/conversion.h"
#include "engine/conversion_log.h"
#include "support/fixtures.h"
#include "support/mutagen.h"

namespace {

using fixtures::WavEncoding;
namespace fs = fixtures::fs;

// An ID3v2.3 tag as mutagen writes it.
void add_id3(const fs::path& wav, const std::string& title, const std::string& artist) {
    const std::string tags = R"({"frames": [["TIT2", ")" + title + R"("], ["TPE1", ")" + artist +
                             R"("]], "pictures": []})";
    ASSERT_EQ(fixtures::run_command(fixtures::mutagen_tool({"write-id3", wav.string(), tags})), 0);
}

const std::vector<std::pair<std::string, std::string>> kInfo = {
    {"INAM", "Field take"}, {"IART", "The Recorder"},
    {"IPRD", "Sessions"},   {"ICRD", "2021-03-04"},
    {"IPRT", "9"},          {"ITRK", "4"}};

struct WavSource {
    const char* name;
    std::function<fs::path(const fs::path& dir)> make;
    // What an output holds: its speaker layout as ffprobe names it for FLAC and CD WAV, and for
    // ALAC; the title and artist read back ("" where none).
    const char* layout;
    const char* alac_layout;
    const char* alac_note;  // the note of an ALAC output, "" for none
    const char* title;
    const char* artist;
    const char* track;
    // The FLAC output's layout comment, as the reference encoder writes it ("" for none).
    const char* flac_mask = "";
    bool cd_format = false;  // skipped as "Already CD format" on the way to CD WAV
    friend std::ostream& operator<<(std::ostream& out, const WavSource& s) { return out << s.name; }
};

fs::path plain(const fs::path& dir, int rate, WavEncoding encoding) {
    return fixtures::make_wav(dir, "plain.wav", rate, 2, encoding, 0.3);
}

fs::path extensible(const fs::path& dir, int channels, std::uint32_t mask) {
    const fs::path wav = dir / "source.wav";
    fixtures::write_wav(wav, 48000, channels, WavEncoding::pcm24,
                        fixtures::sine(48000, channels, 0.3), mask);
    return wav;
}

const WavSource kSources[] = {
    {"rf64_16bit",
     [](const fs::path& d) {
         return fixtures::to_rf64(plain(d, 44100, WavEncoding::pcm16), d / "source.wav");
     },
     "stereo", "stereo", "", "", "", "", "", true},
    {"rf64_24bit",
     [](const fs::path& d) {
         const fs::path wav = plain(d, 48000, WavEncoding::pcm24);
         fixtures::add_riff_info(wav, kInfo);
         return fixtures::to_rf64(wav, d / "source.wav");
     },
     "stereo", "stereo", "", "Field take", "The Recorder", "4"},
    {"bw64_24bit",
     [](const fs::path& d) {
         return fixtures::to_rf64(plain(d, 48000, WavEncoding::pcm24), d / "source.wav", "BW64");
     },
     "stereo", "stereo", "", "", "", ""},
    {"info_only",
     [](const fs::path& d) {
         const fs::path wav = plain(d, 48000, WavEncoding::pcm16);
         fixtures::add_riff_info(wav, kInfo);
         return wav;
     },
     "stereo", "stereo", "", "Field take", "The Recorder", "4"},
    {"id3_wins_over_info",
     [](const fs::path& d) {
         const fs::path wav = plain(d, 48000, WavEncoding::pcm16);
         fixtures::add_riff_info(wav, kInfo);
         add_id3(wav, "Tagged title", "Tagged artist");
         return wav;
     },
     "stereo", "stereo", "", "Tagged title", "Tagged artist", ""},
    {"quad", [](const fs::path& d) { return extensible(d, 4, 0x33); }, "quad", "4.0",
     "Channel layout quad stored as 4.0 (channels kept in order)", "", "", "",
     "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0033"},
    {"5_1_side", [](const fs::path& d) { return extensible(d, 6, 0x60F); }, "5.1(side)", "5.1",
     "Channel layout 5.1(side) stored as 5.1 (channels kept in order)", "", "", "",
     "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x060F"},
    {"5_1", [](const fs::path& d) { return extensible(d, 6, 0x3F); }, "5.1", "5.1", "", "", "", "",
     "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x003F"},
};

std::string tag_of(const fs::path& file, const char* key) {
    std::string value = fixtures::command_output(
        {"ffprobe", "-v", "error", "-show_entries", std::string("format_tags=") + key, "-of",
         "default=noprint_wrappers=1:nokey=1", "file:" + file.string()});
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
}

using WavCase = std::tuple<WavSource, const char*>;

class WavSourceTarget : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavSourceTarget, KeepsItsSamplesLayoutAndTags) {
    const auto& [source, format_name] = GetParam();
    const std::string format = format_name;
    if (format == "cd_wav" && !CD_WAV_AVAILABLE) GTEST_SKIP() << "no CD WAV";
    fixtures::TempDir dir;
    const fs::path input = source.make(dir.path());
    const fs::path out = dir / "out";
    fs::create_directory(out);

    const ConversionResult result =
        convert_file(input.string(), *parse_format(format), out.string());
    if (format == "cd_wav" && source.cd_format) {
        EXPECT_EQ(result.status, ConversionStatus::skipped);
        EXPECT_EQ(result.reason, "Already CD format");
        return;
    }
    ASSERT_EQ(result.status, ConversionStatus::ok) << result.reason.value_or("");
    const fs::path output = out / result.output_file;
    const bool alac = format == "alac";
    std::vector<std::string> expected_notes;
    if (alac && *source.alac_note)
        expected_notes.push_back(std::string("Note: ") + source.alac_note);
    EXPECT_EQ(result.notes, expected_notes);
    // A plain stereo WAV names no layout.
    const std::string layout = alac ? source.alac_layout
                               : format == "cd_wav" && std::string(source.layout) == "stereo"
                                   ? "unknown"
                                   : source.layout;
    EXPECT_EQ(fixtures::probe_stream(output, "channel_layout"), layout);

    if (format == "flac") {
        // The reference tools' reader: FLAC's own six channels are 5.1 with back speakers, so a
        // 5.1(side) needs its comment, whatever ffprobe makes of a file without one.
        const std::string mask = fixtures::command_output(
            {"metaflac", "--show-tag=WAVEFORMATEXTENSIBLE_CHANNEL_MASK", output.string()});
        EXPECT_EQ(mask, *source.flac_mask ? std::string(source.flac_mask) + "\n" : "");
    }
    const auto expected = fixtures::decode_s32(input);
    const auto actual = fixtures::decode_s32(output);
    ASSERT_FALSE(expected.empty());
    if (format == "cd_wav") {
        EXPECT_NEAR(static_cast<double>(actual.size()),
                    static_cast<double>(expected.size()) * 44100 /
                        std::stoi(fixtures::probe_stream(input, "sample_rate")),
                    8.0);
    } else {
        EXPECT_EQ(actual, expected);
    }
    if (!TAGGER_AVAILABLE) return;
    EXPECT_EQ(tag_of(output, "title"), source.title);
    EXPECT_EQ(tag_of(output, "artist"), source.artist);
    if (*source.track) {
        EXPECT_EQ(tag_of(output, "track"), source.track);
    }
    // mutagen, another reader, agrees where it reads the container.
    const std::string basic =
        fixtures::command_output(fixtures::mutagen_tool({"read-basic", output.string()}));
    EXPECT_EQ(basic.substr(0, basic.find('|', basic.find('|') + 1)),
              std::string(source.title) + "|" + source.artist);
}

INSTANTIATE_TEST_SUITE_P(EveryTarget, WavSourceTarget,
                         ::testing::Combine(::testing::ValuesIn(kSources),
                                            ::testing::Values("flac", "alac", "cd_wav")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_to_" +
                                    std::get<1>(info.param);
                         });

// A cut data chunk: the Input line shows the header as read, the file fails with the reason, and
// nothing is left.
TEST(CutWavSource, ShowsItsHeaderAndFailsWithTheReason) {
    for (const char* format : {"flac", "alac", "cd_wav"}) {
        if (std::string(format) == "cd_wav" && !CD_WAV_AVAILABLE) continue;
        fixtures::TempDir dir;
        const fs::path wav = plain(dir.path(), 44100, WavEncoding::pcm24);
        fs::resize_file(wav, fs::file_size(wav) - 1000);
        const fs::path out = dir / "out";
        fs::create_directory(out);
        const ConversionResult result =
            convert_file(wav.string(), *parse_format(format), out.string());
        EXPECT_EQ(result.status, ConversionStatus::failed) << format;
        EXPECT_EQ(failure_text(result).rfind(
                      "Conversion failed: the file ends before its last frame (", 0),
                  0u)
            << failure_text(result);
        std::string entry;
        for (const std::string& line : format_conversion_entry(1, 1, result)) entry += line + "\n";
        EXPECT_NE(entry.find("Input: 44.1kHz / 24bit / WAV"), std::string::npos) << entry;
        EXPECT_TRUE(fs::is_empty(out)) << format;
    }
}

}  // namespace
