/*
 * Converts small generated audio files one at a time and checks both the returned ConversionResult
 * and what is on disk afterwards. Inputs are built in a temporary folder, convert_file plans and
 * runs the conversion, and the status, reason, output name and planned notes are compared with
 * fixed values. Skipped and failed files come back as results too, so those tests read the same
 * fields as the successful ones. Tests that replace PATH change it for the whole process and put
 * it back before their checks.
 */
#include "engine/conversion.h"
#include "engine/conversion_log.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "availability.h"
#include "plan/output_naming.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using fixtures::WavEncoding;

// Stands for "no output folder given"; the output is then named in the input's own folder.
std::optional<std::string> none() {
    return std::nullopt;
}

// googletest builds a new fixture object for each test, so each has its own dir_ and names such as
// song.wav can be used again without clashing.
class ConversionDriver : public testing::Test {
  protected:
    // An empty folder means dir_, because a default argument cannot refer to a non-static member.
    // The audio is mono and 0.05 seconds long, which keeps the conversions short.
    fs::path wav(const std::string& name, int rate = 44100, WavEncoding enc = WavEncoding::pcm16,
                 const fs::path& folder = {}) {
        return fixtures::make_wav(folder.empty() ? dir_.path() : folder, name, rate, 1, enc, 0.05);
    }
    // The source for "song.flac" is "source-song.flac.wav", so it cannot overwrite a song.wav the
    // test made itself. It is removed after encoding, leaving only the FLAC file in the folder.
    fs::path flac(const std::string& name, int rate = 44100, WavEncoding enc = WavEncoding::pcm16) {
        const fs::path source = wav("source-" + name + ".wav", rate, enc);
        const fs::path out = fixtures::make_flac(source, dir_ / name);
        fs::remove(source);
        return out;
    }
    fixtures::TempDir dir_;
};

TEST_F(ConversionDriver, SameFormatIsSkippedUnderTheInputsOwnName) {
    const fs::path song = flac("song.flac");
    const ConversionResult r = convert_file(song.string(), FormatType::flac, none());
    EXPECT_EQ(r.status, ConversionStatus::skipped);
    EXPECT_EQ(r.reason, "Same format");
    EXPECT_EQ(r.input_file, "song.flac");
    EXPECT_EQ(r.output_file, "song.flac");
    // No conversion was planned, so there are no output notes, while the input's own facts are
    // still filled in.
    EXPECT_FALSE(r.output_info);
    EXPECT_EQ(r.input_info.format, "FLAC");
    EXPECT_EQ(r.input_info.sample_rate, 44100);
}

TEST_F(ConversionDriver, SameFormatIntoAnotherFolderNamesTheNextFreeName) {
    const fs::path song = flac("song.flac");
    fs::create_directory(dir_ / "out");
    fixtures::write_bytes(dir_ / "out" / "song.flac", "user's file");
    const ConversionResult r =
        convert_file(song.string(), FormatType::flac, (dir_ / "out").string());
    EXPECT_EQ(r.status, ConversionStatus::skipped);
    // Number 1, song.flac, is taken in the other folder, so the result reports number 2 even
    // though the file is skipped.
    EXPECT_EQ(r.output_file, "song_2.flac");
    EXPECT_FALSE(fs::exists(dir_ / "out" / "song_2.flac"));
}

TEST_F(ConversionDriver, FreeNameSearchNeverTouchesExistingFiles) {
    const fs::path song = wav("song.wav");
    fixtures::write_bytes(dir_ / "song.flac", "first");
    fixtures::write_bytes(dir_ / "song_2.flac", "second");
    const ConversionResult r = convert_file(song.string(), FormatType::flac, none());
    EXPECT_EQ(r.output_file, "song_3.flac");
    EXPECT_EQ(fixtures::read_bytes(dir_ / "song.flac"), "first");
    EXPECT_EQ(fixtures::read_bytes(dir_ / "song_2.flac"), "second");
}

TEST_F(ConversionDriver, CdRules) {
    // The helper's defaults, 44100 Hz and 16 bits, already count as CD format, although the file
    // has one channel.
    const fs::path cd_wav = wav("song.wav");
    const ConversionResult skipped = convert_file(cd_wav.string(), FormatType::cd_wav, none());
    EXPECT_EQ(skipped.status, ConversionStatus::skipped);
    EXPECT_EQ(skipped.reason, "Already CD format");
    EXPECT_EQ(skipped.output_file, "song_cd.wav");

    // The same audio as FLAC is converted, and a taken name moves on to the numbered form.
    const fs::path cd_flac = flac("other.flac");
    // Only "not skipped" is asked for, so this check does not depend on how the conversion itself
    // ends.
    EXPECT_NE(convert_file(cd_flac.string(), FormatType::cd_wav, none()).status,
              ConversionStatus::skipped);
    // take_cd.wav is candidate 1, so the number goes after the suffix: take_cd_2.wav, not
    // take_2_cd.wav.
    fixtures::write_bytes(dir_ / "take_cd.wav", "taken");
    fs::copy_file(cd_flac, dir_ / "take.flac");
    EXPECT_EQ(convert_file((dir_ / "take.flac").string(), FormatType::cd_wav, none()).output_file,
              "take_cd_2.wav");

    // The suffix is added without looking at the stem: "song_cd" plus "_cd" gives song_cd_cd.wav.
    const fs::path named_cd = wav("song_cd.wav", 48000);
    EXPECT_EQ(convert_file(named_cd.string(), FormatType::cd_wav, none()).output_file,
              "song_cd_cd.wav");

    // A WAV asked for "wav" is skipped whatever its rate and depth.
    const fs::path hi = wav("hi.wav", 96000, WavEncoding::pcm24);
    EXPECT_EQ(convert_file(hi.string(), FormatType::wav, none()).reason, "Same format");
}

TEST(FormatTable, EveryNameParsesToItsOwnFormat) {
    for (const FormatFacts& facts : kFormats) {
        EXPECT_EQ(parse_format(facts.name), facts.type) << facts.name;
        // Comparing addresses also catches two rows with the same type, since the lookup could
        // return only one of them.
        EXPECT_EQ(&format_facts(facts.type), &facts) << facts.name;
    }
    EXPECT_EQ(parse_format("mp3"), std::nullopt);
    EXPECT_EQ(parse_format("WAV"), std::nullopt);  // the words are lower case
}

TEST_F(ConversionDriver, NotesDescribeThePlan) {
    fixtures::make_alac(wav("a24.wav", 48000, WavEncoding::pcm24), dir_ / "a24.m4a");
    fixtures::make_alac(wav("a16.wav", 48000, WavEncoding::pcm16), dir_ / "a16.m4a");
    flac("f24.flac", 96000, WavEncoding::pcm24);
    flac("g24.flac", 44100, WavEncoding::pcm24);
    fixtures::write_bytes(dir_ / "broken.flac", "not a flac file");
    wav("w16.wav", 48000);

    // Expected only for 24-bit ALAC going to WAV; the 16-bit ALAC and the 24-bit FLAC rows below
    // expect no such note.
    const std::string note24 = "24bit \u2192 32bit float (compatibility)";
    // The notes are listed as compression, bit depth, resampling and dithering. For CD output,
    // 96000 Hz at 24 bits needs both resampling and dithering, 44100 Hz at 24 bits only dithering,
    // and 48000 Hz at 16 bits only resampling. An empty {} still expects output_info to be
    // present, with each note unset.
    const struct {
        const char* input;
        FormatType format;
        OutputInfo expected;
    } cases[] = {
        {"a24.m4a", FormatType::wav, {std::nullopt, note24, std::nullopt, std::nullopt}},
        {"a16.m4a", FormatType::wav, {}},
        {"f24.flac", FormatType::wav, {}},
        {"f24.flac", FormatType::cd_wav, {std::nullopt, std::nullopt, "soxr_vhq", "TPDF"}},
        {"g24.flac", FormatType::cd_wav, {std::nullopt, std::nullopt, std::nullopt, "TPDF"}},
        {"w16.wav", FormatType::cd_wav, {std::nullopt, std::nullopt, "soxr_vhq", std::nullopt}},
        {"broken.flac", FormatType::cd_wav, {}},
        {"w16.wav", FormatType::flac, {8, std::nullopt, std::nullopt, std::nullopt}},
        {"w16.wav", FormatType::alac, {2, std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case keeps an earlier output from taking the name. The status is
        // not checked, because broken.flac has a plan but cannot be converted.
        fixtures::TempDir out;
        const ConversionResult r =
            convert_file((dir_ / c.input).string(), c.format, out.path().string());
        const std::string_view name = format_facts(c.format).name;
        ASSERT_TRUE(r.output_info) << c.input << " " << name;
        const OutputInfo& o = *r.output_info;
        const OutputInfo& e = c.expected;
        EXPECT_EQ(o.compression, e.compression) << c.input << " " << name;
        EXPECT_EQ(o.bit_depth_note, e.bit_depth_note) << c.input << " " << name;
        EXPECT_EQ(o.resampling, e.resampling) << c.input << " " << name;
        EXPECT_EQ(o.dithering, e.dithering) << c.input << " " << name;
    }
}

TEST_F(ConversionDriver, FailuresBecomeResultsAndLeaveNothingBehind) {
    fixtures::write_bytes(dir_ / "broken.flac", "not a flac file");
    const ConversionResult broken =
        convert_file((dir_ / "broken.flac").string(), FormatType::wav, none());
    EXPECT_EQ(broken.status, ConversionStatus::failed);
    EXPECT_EQ(failure_text(broken), "Conversion failed: not a FLAC file");
    EXPECT_FALSE(fs::exists(dir_ / "broken.wav"));  // the failed output is removed
    EXPECT_EQ(fixtures::read_bytes(dir_ / "broken.flac"), "not a flac file");

    const ConversionResult missing =
        convert_file((dir_ / "gone.flac").string(), FormatType::wav, none());
    EXPECT_EQ(missing.status, ConversionStatus::failed);
    EXPECT_EQ(missing.input_file, "gone.flac");
    EXPECT_FALSE(fs::exists(dir_ / "gone.wav"));

    // An output folder that is really a file: the system's message, not an exception.
    const fs::path song = wav("song.wav");
    // The path runs through song.wav, a regular file, so the system refuses it as a folder.
    const ConversionResult not_a_folder =
        convert_file(song.string(), FormatType::flac, (dir_ / "song.wav" / "sub").string());
    EXPECT_EQ(not_a_folder.status, ConversionStatus::failed);
    ASSERT_TRUE(not_a_folder.reason);
    EXPECT_NE(not_a_folder.reason->find("Not a directory"), std::string::npos)
        << *not_a_folder.reason;

    // A name too long for the file system fails the existence test itself.
    const fs::path long_name = wav(std::string(250, 'x') + ".wav");
    // The input name has 254 bytes and fits the usual limit of 255, but the output name is 250 + 7
    // ("_cd.wav") = 257. The input is already in CD format, yet the result is failed rather than
    // skipped, because no output name can be tested.
    const ConversionResult too_long = convert_file(long_name.string(), FormatType::cd_wav, none());
    EXPECT_EQ(too_long.status, ConversionStatus::failed);
    ASSERT_TRUE(too_long.reason);
    EXPECT_NE(too_long.reason->find("too long"), std::string::npos) << *too_long.reason;
}

// An inspected file costs no more processes: a conversion starts only the decoder and encoder
// that do the work (ffmpeg's ALAC decoder feeds its WAV writer; in a build without libsndfile,
// ffmpeg decodes WAV and FLAC and encodes them too; without the tag library, ffprobe reads back
// an M4A output).
TEST_F(ConversionDriver, StartsOnlyTheToolThatConverts) {
    const fs::path tools = dir_ / "tools";
    fs::create_directory(tools);
    for (const std::string tool : {"ffmpeg", "ffprobe"}) {
        fixtures::write_bytes(tools / tool, "#!/bin/sh\necho " + tool + " >> \"" +
                                                (dir_ / "started").string() + "\"\nexec /usr/bin/" +
                                                tool + " \"$@\"\n");
        fs::permissions(tools / tool, fs::perms::owner_all);
    }
    const fs::path song = wav("song.wav", 48000, WavEncoding::pcm24);
    const fs::path m4a = fixtures::make_alac(song, dir_ / "song.m4a");
    const fs::path flac_song = flac("other.flac", 48000, WavEncoding::pcm24);
    // One log line for each WAV or FLAC stage, decoding or encoding, that falls to ffmpeg without
    // libsndfile. FLAC to WAV has two such stages, so its case adds it twice.
    const std::string decoded = SNDFILE_AVAILABLE ? "" : "ffmpeg\n";
    const struct {
        fs::path input;
        FormatType format;
        std::string started;
    } cases[] = {
        {m4a, FormatType::flac, "ffmpeg\n" + decoded},
        {m4a, FormatType::wav, "ffmpeg\n" + decoded},
        {song, FormatType::alac, decoded + "ffmpeg\n" + (TAGGER_AVAILABLE ? "" : "ffprobe\n")},
        {flac_song, FormatType::wav, decoded + decoded},
    };
    // Copied into a string, since the pointer from getenv may not outlive the setenv calls below.
    const std::string old_path = std::getenv("PATH");
    for (const auto& c : cases) {
        // Inspected before PATH is changed, so any tool the inspection starts is not logged as
        // part of the conversion.
        const InputFile input{c.input.string(), inspect_stream(c.input.string())};
        fixtures::TempDir out;
        // Clears the log of the previous case; on the first pass there is no file, which
        // fs::remove accepts.
        fs::remove(dir_ / "started");
        setenv("PATH", (tools.string() + ":" + old_path).c_str(), 1);
        const ConversionResult r = convert_file(input, c.format, out.path().string());
        setenv("PATH", old_path.c_str(), 1);
        EXPECT_EQ(r.status, ConversionStatus::ok) << c.input << ": " << r.reason.value_or("");
        EXPECT_EQ(fixtures::read_bytes(dir_ / "started"), c.started) << c.input;
    }
}

TEST_F(ConversionDriver, AToolThatCannotStartGivesTheSystemsMessage) {
    const fs::path song = wav("song.wav");
    const std::string old_path = std::getenv("PATH");
    // PATH names only a folder that does not exist, so ffmpeg cannot be found. ALAC is the target
    // because its encoder is ffmpeg with or without libsndfile.
    setenv("PATH", (dir_ / "no-tools-here").c_str(), 1);
    const ConversionResult r = convert_file(song.string(), FormatType::alac, none());
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(r.status, ConversionStatus::failed);
    EXPECT_EQ(failure_text(r), "Conversion failed: Cannot start ffmpeg: No such file or directory");
    EXPECT_FALSE(fs::exists(dir_ / "song.m4a"));
}

TEST(OutputNaming, Candidates) {
    EXPECT_EQ(candidate_name("song", FormatType::flac, 1), "song.flac");
    EXPECT_EQ(candidate_name("song", FormatType::flac, 3), "song_3.flac");
    EXPECT_EQ(candidate_name("song", FormatType::alac, 2), "song_2.m4a");
    EXPECT_EQ(candidate_name("song", FormatType::cd_wav, 1), "song_cd.wav");
    EXPECT_EQ(candidate_name("song", FormatType::cd_wav, 2), "song_cd_2.wav");

    fixtures::TempDir dir;
    // This file is never created; the search needs only its stem, "song".
    const fs::path input = dir / "song.flac";
    fixtures::write_bytes(dir / "song.m4a", "taken");
    fs::create_symlink(dir / "nowhere", dir / "song_2.m4a");  // a dangling link takes a name too
    // fs::exists follows links and reports a dangling one as absent, so a search relying on it
    // alone would return song_2.m4a here.
    const OutputCandidate free = find_free_output_path(dir.path(), input, FormatType::alac);
    EXPECT_EQ(free.path, dir / "song_3.m4a");
    EXPECT_EQ(free.number, 3);
    // The last argument is the first number tried: song_3.m4a is still free, but the search starts
    // at 4.
    EXPECT_EQ(find_free_output_path(dir.path(), input, FormatType::alac, 4).path,
              dir / "song_4.m4a");
}

}  // namespace
