/*
 * Checks the inspection functions that take a path and look into the file themselves: its kind,
 * the information shown for it, ffprobe's description of it and the test for ALAC. The files are
 * made once for the suite, some with contents that contradict their suffix, to show which of the
 * two decides each answer. Some expected values depend on whether libsndfile is built in, because
 * it decides whether CD format can be told and what depth an 8-bit WAV reports.
 */
#include "engine/inspection.h"

#include <gtest/gtest.h>

#include "availability.h"
#include "support/fixtures.h"

namespace {

using fixtures::WavEncoding;
namespace fs = std::filesystem;

// Inputs of every kind the list meets, made once for the whole suite.
class Inspection : public testing::Test {
  protected:
    // The order matters: cd.wav is the source of CD.M4A, aac.m4a, song.aiff and noextension, and
    // src96.wav that of hi.flac and hi.m4a.
    static void SetUpTestSuite() {
        dir_ = new fixtures::TempDir;
        const fs::path& d = dir_->path();
        fixtures::make_wav(d, "cd.wav", 44100, 2, WavEncoding::pcm16);
        fixtures::make_wav(d, "hi24.wav", 44100, 2, WavEncoding::pcm24);
        fixtures::make_wav(d, "dvd.wav", 48000, 2, WavEncoding::pcm16);
        fixtures::make_wav(d, "float.wav", 44100, 2, WavEncoding::float32);
        fixtures::make_wav(d, "eight.wav", 44100, 1, WavEncoding::pcm8);
        fixtures::make_wav(d, "CAPS.WAV", 44100, 2, WavEncoding::pcm16);
        const auto hi = fixtures::make_wav(d, "src96.wav", 96000, 2, WavEncoding::pcm24);
        fixtures::make_flac(hi, d / "hi.flac");
        fixtures::make_alac(hi, d / "hi.m4a");
        fixtures::make_alac(d / "cd.wav", d / "CD.M4A");
        // Shares its suffix with the ALAC files, so a check by name alone would take it for one.
        fixtures::run_command({"ffmpeg", "-v", "error", "-i", (d / "cd.wav").string(), "-c:a",
                               "aac", (d / "aac.m4a").string()});
        fixtures::write_bytes(d / "text.flac", "this is not audio\n");
        fixtures::write_bytes(d / "empty.wav", "");
        // WAV contents under another suffix: the file gets no kind, yet its rate and depth can
        // still be read.
        fs::copy_file(d / "cd.wav", d / "song.aiff");
        fs::copy_file(d / "cd.wav", d / "noextension");
    }
    // Runs once after the last test of the suite; until then every test may use the directory.
    static void TearDownTestSuite() { delete dir_; }
    static std::string path(const std::string& name) { return (dir_->path() / name).string(); }

    static fixtures::TempDir* dir_;
};
fixtures::TempDir* Inspection::dir_ = nullptr;

TEST_F(Inspection, FormatTypeByExtensionConfirmedByContents) {
    // Three WAVs each miss the CD format in one respect: hi24.wav in depth, dvd.wav in rate and
    // float.wav in sample encoding. An .m4a has a kind only if it holds ALAC, so the AAC and the
    // missing one have none, while text.flac keeps the kind of its suffix.
    const struct {
        const char* name;
        std::optional<FormatType> expected;
    } cases[] = {
        // Only 44.1 kHz with 16-bit PCM is "cd_wav", and that needs libsndfile.
        {"cd.wav", SNDFILE_AVAILABLE ? "cd_wav" : "wav"},
        {"CAPS.WAV", SNDFILE_AVAILABLE ? "cd_wav" : "wav"},
        {"hi24.wav", "wav"},
        {"dvd.wav", "wav"},
        {"float.wav", "wav"},
        {"hi.flac", "flac"},
        {"text.flac", "flac"},  // a damaged FLAC still enters the list
        {"hi.m4a", "alac"},
        {"CD.M4A", "alac"},
        {"aac.m4a", std::nullopt},
        {"song.aiff", std::nullopt},
        {"noextension", std::nullopt},
        {"missing.m4a", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(get_file_format_type(path(c.name)), c.expected) << c.name;
}

TEST_F(Inspection, InputInfoFromHeaderOrProbe) {
    // The format name comes from the suffix, which is why a WAV named song.aiff shows as "AIFF"
    // and a missing file still shows one. Rate and depth come from the contents: what cannot be
    // read stays empty and is not shown as 0.
    const struct {
        const char* name;
        const char* format;
        std::optional<int> rate;
        std::optional<int> bits;
    } cases[] = {
        {"cd.wav", "WAV", 44100, 16},
        {"hi24.wav", "WAV", 44100, 24},
        {"float.wav", "WAV", 44100, 32},
        {"hi.flac", "FLAC", 96000, 24},
        {"hi.m4a", "ALAC", 96000, 24},
        {"CD.M4A", "ALAC", 44100, 16},
        {"aac.m4a", "ALAC", 44100, std::nullopt},  // the probe's bit depth 0 means unknown
        {"text.flac", "FLAC", std::nullopt, std::nullopt},
        {"empty.wav", "WAV", std::nullopt, std::nullopt},
        {"missing.flac", "FLAC", std::nullopt, std::nullopt},
        {"song.aiff", "AIFF", 44100, 16},
    };
    for (const auto& c : cases) {
        const InputInfo info = get_input_file_info(path(c.name));
        EXPECT_EQ(info.format, c.format) << c.name;
        EXPECT_EQ(info.sample_rate, c.rate) << c.name;
        EXPECT_EQ(info.bit_depth, c.bits) << c.name;
    }
}

TEST_F(Inspection, EightBitWavHasNoBitDepthFromTheHeader) {
    const InputInfo info = get_input_file_info(path("eight.wav"));
    // The rate is still known where the depth is not: one missing field does not empty the other.
    EXPECT_EQ(info.sample_rate, 44100);
    // libsndfile knows no depth for 8-bit PCM and the probe is then not asked; without
    // libsndfile the probe answers 8.
    EXPECT_EQ(info.bit_depth, SNDFILE_AVAILABLE ? std::nullopt : std::optional<int>(8));
}

TEST_F(Inspection, ProbeDescribesTheFirstAudioStream) {
    const auto info = get_audio_info_ffprobe(path("hi.m4a"));
    // The fields below are read through this result, so the test stops here if there is none.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->codec_name, "alac");
    EXPECT_EQ(info->sample_rate, "96000");
    EXPECT_EQ(info->bit_depth, "24");
    EXPECT_EQ(info->channels, "2");
    // ffprobe does answer for this damaged file, with a rate of "0", whereas a missing file gives
    // no answer at all. A caller must therefore check the rate as well as the presence of a
    // result. If the answer were empty, value() would throw and fail the test.
    EXPECT_EQ(get_audio_info_ffprobe(path("text.flac")).value().sample_rate,
              "0");  // guessed by name
    EXPECT_FALSE(get_audio_info_ffprobe(path("missing.flac")));
}

TEST_F(Inspection, NamesThatLookLikeOptionsOrProtocolsAreReadAsFiles) {
    // Without the file: prefix ffprobe would read "-i.m4a" as an option and "concat:..." as a
    // protocol that opens the files it lists.
    const std::vector<std::string> names = {"-i.m4a", "concat:hi.m4a|CD.M4A.m4a",
                                            "it's \"quoted\" a b.m4a", "Björk – 東京.m4a"};
    for (const auto& name : names) {
        // Each copy has the contents of hi.m4a, so ALAC at 96000 Hz shows that the file of that
        // very name was opened.
        fs::copy_file(path("hi.m4a"), dir_->path() / name);
        EXPECT_TRUE(is_alac_file(path(name))) << name;
        EXPECT_EQ(get_input_file_info(path(name)).sample_rate, 96000) << name;
    }
    fixtures::write_bytes(dir_->path() / "x.m4a", "not audio");
    // Nothing exists under this combined name. The answer would be true only if the name were
    // taken apart and hi.m4a, which is ALAC, were read instead.
    EXPECT_FALSE(is_alac_file((dir_->path() / "concat:hi.m4a|x.m4a").string()));
}

TEST(LowerExtension, LastSuffixInLowerCase) {
    // Only the text after the last dot counts, returned with that dot and in lower case. A dot in
    // a folder's name gives no suffix, as the next case shows.
    EXPECT_EQ(lower_extension("/a/b/Song.Tar.FLAC"), ".flac");
    EXPECT_EQ(lower_extension("/a.b/noext"), "");
    EXPECT_EQ(lower_extension("x.M4A"), ".m4a");
}

}  // namespace
