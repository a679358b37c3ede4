// WAV outputs past what a plain RIFF file holds are written as RF64, every smaller one stays plain
// RIFF. The limit is lowered for these tests, so that the switch is seen without 4 GiB on disk;
// outputs are read back by ffprobe and ffmpeg.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "availability.h"
#include "codecs/wav_form.h"
#include "engine/conversion.h"
#include "engine/conversion_log.h"
#include "support/fixtures.h"

namespace {

using fixtures::WavEncoding;
namespace fs = fixtures::fs;

// 0.3 s of stereo holds more than this however deep.
constexpr long long kSmallLimit = 16 * 1024LL;

class Rf64Output : public ::testing::Test {
  protected:
    void SetUp() override { set_riff_audio_limit_for_tests(kSmallLimit); }
    void TearDown() override { set_riff_audio_limit_for_tests(0); }

    // The source converted with verification; the output's path, or none when it failed.
    ConversionResult convert(const fs::path& source, const char* format) {
        fs::create_directories(dir_ / "out");
        ConversionOptions options;
        options.verify = true;
        return convert_file(source.string(), *parse_format(format), (dir_ / "out").string(), {},
                            options);
    }

    fixtures::TempDir dir_;
};

std::string form_of(const fs::path& file) {
    return fixtures::read_bytes(file).substr(0, 4);
}

std::string title_of(const fs::path& file) {
    std::string value = fixtures::command_output(
        {"ffprobe", "-v", "error", "-show_entries", "format_tags=title", "-of",
         "default=noprint_wrappers=1:nokey=1", "file:" + file.string()});
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

// A tagged source of 0.3 s: a FLAC by the reference encoder, or an ALAC by ffmpeg.
fs::path tagged_source(const fs::path& dir, int rate, const std::string& ext) {
    const fs::path wav = fixtures::make_wav(dir, "song.wav", rate, 2, WavEncoding::pcm24, 0.3);
    const fs::path source = ext == ".flac" ? fixtures::make_flac(wav, dir / "song.flac")
                                           : fixtures::make_alac(wav, dir / "song.m4a");
    const fs::path tagged = dir / ("tagged" + ext);
    EXPECT_EQ(fixtures::run_command({"ffmpeg", "-v", "error", "-i", "file:" + source.string(), "-c",
                                     "copy", "-metadata", "title=Long session", "-y",
                                     "file:" + tagged.string()}),
              0);
    return tagged;
}

TEST_F(Rf64Output, AudioPastTheLimitIsWrittenAsRf64) {
    struct Case {
        const char* ext;
        int rate;
        const char* format;
        bool needs_cd_wav;
    };
    for (const Case& c : {Case{".flac", 48000, "wav", false}, Case{".m4a", 48000, "wav", false},
                          Case{".flac", 96000, "cd_wav", true}}) {
        if (c.needs_cd_wav && !CD_WAV_AVAILABLE) continue;
        SCOPED_TRACE(std::string(c.ext) + " to " + c.format);
        const fs::path source = tagged_source(dir_.path(), c.rate, c.ext);
        const ConversionResult result = convert(source, c.format);
        ASSERT_EQ(result.status, ConversionStatus::ok) << failure_text(result);
        const fs::path output = dir_ / "out" / result.output_file;
        EXPECT_EQ(form_of(output), "RF64");
        if (std::string(c.format) == "wav") {
            EXPECT_EQ(fixtures::decode_s32(output), fixtures::decode_s32(source));
        } else {
            EXPECT_EQ(fixtures::probe_stream(output, "duration_ts"), "13230");
        }
        if (TAGGER_AVAILABLE) {
            EXPECT_EQ(title_of(output), "Long session");
        }
        fs::remove(output);
    }
}

TEST_F(Rf64Output, AudioWithinTheLimitStaysPlainRiff) {
    set_riff_audio_limit_for_tests(kRiffAudioLimit);
    const fs::path source = tagged_source(dir_.path(), 48000, ".flac");
    const ConversionResult result = convert(source, "wav");
    ASSERT_EQ(result.status, ConversionStatus::ok) << failure_text(result);
    const std::string bytes = fixtures::read_bytes(dir_ / "out" / result.output_file);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.find("ds64"), std::string::npos);
    EXPECT_EQ(bytes.find("JUNK"), std::string::npos);
}

// A source whose header gives no length cannot be planned for: past the limit, the output
// fails rather than wrap its sizes.
TEST_F(Rf64Output, AnOpenLengthPastTheLimitFails) {
    if (!SNDFILE_AVAILABLE) GTEST_SKIP() << "ffmpeg decides itself without libsndfile";
    const fs::path wav =
        fixtures::make_wav(dir_.path(), "song.wav", 48000, 2, WavEncoding::pcm24, 0.3);
    const fs::path flac = fixtures::make_flac(wav, dir_ / "song.flac");
    std::string bytes = fixtures::read_bytes(flac);
    // STREAMINFO's 36-bit total of samples, from its 14th byte: 0, "not known".
    bytes[8 + 13] = static_cast<char>(bytes[8 + 13] & 0xF0);
    for (int i = 14; i < 18; ++i) bytes[8 + i] = 0;
    fixtures::write_bytes(flac, bytes);
    const ConversionResult result = convert(flac, "wav");
    EXPECT_EQ(result.status, ConversionStatus::failed);
    EXPECT_EQ(failure_text(result),
              "Conversion failed: the audio passes the 4 GiB a RIFF WAV file holds, and the "
              "source's header gave no length to plan an RF64 file for");
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

}  // namespace
