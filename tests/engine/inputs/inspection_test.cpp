/*
 * Inspects real audio files and checks what is drawn from the result: the kind a file enters the
 * list as, the format, rate and depth shown for it, and the stream facts themselves against
 * ffprobe. The helpers inspect a path first and hand the outcome, success or failure, to the
 * function under test, so damaged and missing files take the same route as good ones. The files
 * are made once and shared by the suite; tests that need more add them to the same directory under
 * names of their own.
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
    // GoogleTest calls this once, before the first test of the suite, which saves running the
    // encoders for each test. Order matters inside: cd.wav and src96.wav must exist before the
    // files encoded or copied from them.
    static void SetUpTestSuite() {
        dir_ = new fixtures::TempDir;
        const fs::path& d = dir_->path();
        fixtures::make_wav(d, "cd.wav", 44100, 2, WavEncoding::pcm16);
        fixtures::make_wav(d, "hi24.wav", 44100, 2, WavEncoding::pcm24);
        fixtures::make_wav(d, "dvd.wav", 48000, 2, WavEncoding::pcm16);
        fixtures::make_wav(d, "float.wav", 44100, 2, WavEncoding::float32);
        // Leaves both eight.wav and eight.flac behind, and the tests use the two.
        fixtures::make_flac(fixtures::make_wav(d, "eight.wav", 44100, 1, WavEncoding::pcm8),
                            d / "eight.flac");
        fixtures::make_wav(d, "CAPS.WAV", 44100, 2, WavEncoding::pcm16);
        const auto hi = fixtures::make_wav(d, "src96.wav", 96000, 2, WavEncoding::pcm24);
        fixtures::make_flac(hi, d / "hi.flac");
        fixtures::make_alac(hi, d / "hi.m4a");
        fixtures::make_alac(d / "cd.wav", d / "CD.M4A");
        // AAC in the same container and with the same suffix as ALAC, so only the contents can
        // tell them apart.
        fixtures::run_command({"ffmpeg", "-v", "error", "-i", (d / "cd.wav").string(), "-c:a",
                               "aac", (d / "aac.m4a").string()});
        fixtures::write_bytes(d / "text.flac", "this is not audio\n");
        fixtures::write_bytes(d / "text.m4a", "this is not audio either\n");
        fixtures::write_bytes(d / "empty.wav", "");
        // Sound WAV contents under a suffix that is not accepted, and under none: contents alone
        // must not give a file a kind.
        fs::copy_file(d / "cd.wav", d / "song.aiff");
        fs::copy_file(d / "cd.wav", d / "noextension");
    }
    static void TearDownTestSuite() { delete dir_; }
    static std::string path(const std::string& name) { return (dir_->path() / name).string(); }

    // Static because GoogleTest builds a new fixture object for each test; the suite owns the
    // directory until its teardown deletes it.
    static fixtures::TempDir* dir_;
};
fixtures::TempDir* Inspection::dir_ = nullptr;

// A failed inspection is passed on as it is, since the kind of an unreadable file is part of what
// is tested.
std::optional<FormatType> kind_of(const std::string& path) {
    return get_file_format_type(path, inspect_stream(path));
}

InputInfo info_of(const std::string& path) {
    return get_input_file_info({path, inspect_stream(path)});
}

TEST_F(Inspection, FormatTypeByExtensionConfirmedByContents) {
    // For .wav and .flac the suffix settles the kind even when nothing can be read, as with
    // empty.wav and text.flac. An .m4a has a kind only once an ALAC stream is found in it, so the
    // AAC, text and missing ones have none.
    const struct {
        const char* name;
        std::optional<FormatType> expected;
    } cases[] = {
        // Only 44.1 kHz with 16-bit PCM is "cd_wav", and that needs libsndfile.
        {"cd.wav", SNDFILE_AVAILABLE ? FormatType::cd_wav : FormatType::wav},
        {"CAPS.WAV", SNDFILE_AVAILABLE ? FormatType::cd_wav : FormatType::wav},
        {"hi24.wav", FormatType::wav},
        {"dvd.wav", FormatType::wav},
        {"float.wav", FormatType::wav},
        {"empty.wav", FormatType::wav},
        {"hi.flac", FormatType::flac},
        {"text.flac", FormatType::flac},  // a damaged FLAC still enters the list
        {"hi.m4a", FormatType::alac},
        {"CD.M4A", FormatType::alac},
        {"aac.m4a", std::nullopt},
        {"text.m4a", std::nullopt},
        {"song.aiff", std::nullopt},
        {"noextension", std::nullopt},
        {"missing.m4a", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(kind_of(path(c.name)), c.expected) << c.name;
}

TEST_F(Inspection, InputInfoFromTheHeader) {
    // The format name follows the suffix, even for a missing file or for AAC in an .m4a. Rate and
    // depth come from the contents and stay empty, not zero, when they cannot be read.
    const struct {
        const char* name;
        const char* format;
        std::optional<int> rate;
        std::optional<int> bits;
    } cases[] = {
        {"cd.wav", "WAV", 44100, 16},
        {"hi24.wav", "WAV", 44100, 24},
        {"float.wav", "WAV", 44100, 32},
        // libsndfile names no depth for 8-bit samples; ffprobe says 8.
        {"eight.wav", "WAV", 44100, SNDFILE_AVAILABLE ? std::nullopt : std::optional<int>(8)},
        {"eight.flac", "FLAC", 44100, SNDFILE_AVAILABLE ? std::nullopt : std::optional<int>(8)},
        {"hi.flac", "FLAC", 96000, 24},
        {"hi.m4a", "ALAC", 96000, 24},
        {"CD.M4A", "ALAC", 44100, 16},
        {"aac.m4a", "ALAC", 44100, std::nullopt},  // AAC has no sample depth
        {"text.flac", "FLAC", std::nullopt, std::nullopt},
        {"empty.wav", "WAV", std::nullopt, std::nullopt},
        {"missing.flac", "FLAC", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const InputInfo info = info_of(path(c.name));
        EXPECT_EQ(info.format, c.format) << c.name;
        EXPECT_EQ(info.sample_rate, c.rate) << c.name;
        EXPECT_EQ(info.bit_depth, c.bits) << c.name;
    }
}

// The M4A reader against ffprobe, over depths, rates and channel counts ALAC holds.
TEST_F(Inspection, M4aStreamAgreesWithFfprobe) {
    const fs::path& d = dir_->path();
    const struct {
        int rate, channels;
        WavEncoding encoding;
    } cases[] = {{44100, 1, WavEncoding::pcm16},
                 {192000, 2, WavEncoding::pcm24},
                 {48000, 6, WavEncoding::pcm16},
                 {22050, 8, WavEncoding::pcm24}};
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.rate) + "_" + std::to_string(c.channels);
        const auto wav = fixtures::make_wav(d, name + ".wav", c.rate, c.channels, c.encoding);
        const auto m4a = fixtures::make_alac(wav, d / (name + ".m4a"));
        const Result<StreamInfo> stream = inspect_stream(m4a.string());
        // Stops here on failure, because the lines below dereference the result.
        ASSERT_TRUE(stream.ok()) << name << ": " << stream.reason();
        EXPECT_EQ(stream->codec, Codec::alac) << name;
        // The probe helper's answers are compared as text, so the numbers are turned into strings.
        EXPECT_EQ(std::to_string(stream->sample_rate), fixtures::probe_stream(m4a, "sample_rate"))
            << name;
        EXPECT_EQ(std::to_string(stream->channels), fixtures::probe_stream(m4a, "channels"))
            << name;
        // The raw-sample field is the one to compare: ffprobe gives 0 as bits_per_sample for
        // compressed codecs such as ALAC.
        EXPECT_EQ(std::to_string(stream->bit_depth),
                  fixtures::probe_stream(m4a, "bits_per_raw_sample"))
            << name;
        // duration_ts counts ticks of the stream's time base, which equals frames only where one
        // tick is one sample, as these files are expected to have it. A missing count becomes -1,
        // which no real length matches.
        EXPECT_EQ(std::to_string(stream->frames.value_or(-1)),
                  fixtures::probe_stream(m4a, "duration_ts"))
            << name;
        // ALAC is lossless, so the count must also equal that of the WAV it was encoded from; this
        // check does not depend on ffprobe.
        EXPECT_EQ(stream->frames, inspect_stream(wav.string())->frames) << name;
    }
}

TEST_F(Inspection, NamesThatLookLikeOptionsOrProtocolsAreReadAsFiles) {
    // Read through ffprobe (in a build without the tag library), "-i.m4a" would be an option and
    // "concat:..." a protocol that opens the files it lists, unless names are passed as files.
    const std::vector<std::string> names = {"-i.m4a", "concat:hi.m4a|CD.M4A.m4a",
                                            "it's \"quoted\" a b.m4a", "Björk – 東京.m4a"};
    for (const auto& name : names) {
        fs::copy_file(path("hi.m4a"), dir_->path() / name);
        EXPECT_EQ(kind_of(path(name)), FormatType::alac) << name;
        EXPECT_EQ(info_of(path(name)).sample_rate, 96000) << name;
    }
    fixtures::write_bytes(dir_->path() / "x.m4a", "not audio");
    // No file has this whole name, though hi.m4a and x.m4a both exist. A kind could come back only
    // if the name were split and hi.m4a opened.
    EXPECT_EQ(kind_of((dir_->path() / "concat:hi.m4a|x.m4a").string()), std::nullopt);
}

TEST(LowerExtension, LastSuffixInLowerCase) {
    // The result keeps its dot and holds one suffix, not ".tar.flac". In the next case the dot
    // belongs to the folder, so there is none.
    EXPECT_EQ(lower_extension("/a/b/Song.Tar.FLAC"), ".flac");
    EXPECT_EQ(lower_extension("/a.b/noext"), "");
    EXPECT_EQ(lower_extension("x.M4A"), ".m4a");
}

}  // namespace
