/*
 * Compares the text produced for a conversion run with exact expected strings: log entries,
 * dry-run lines, the run summary, progress labels, failure lines and the outcome counts. Most
 * tests fill ConversionResult values by hand, usually with base_result for a plain song and
 * failed_at to turn it into a failure, then pass them to one formatting function. No audio is
 * converted and no state is shared between tests, so they can run in any order. Spacing,
 * punctuation and blank lines are part of what is compared, so a change of wording in a formatter
 * has to be matched here.
 */
#include "engine/conversion_log.h"

#include <gtest/gtest.h>

#include "availability.h"

namespace {

using Lines = std::vector<std::string>;

// Takes the result by value and returns the changed copy, so the caller's object alters only if
// the return value is assigned back. Status, step and reason are all overwritten, while names,
// input_info and output_info stay as they were; a nullopt reason clears an earlier one.
ConversionResult failed_at(ConversionResult result, FailedStep step,
                           std::optional<std::string> reason) {
    result.status = ConversionStatus::failed;
    result.failed_step = step;
    result.reason = std::move(reason);
    return result;
}

ConversionResult base_result(FormatType format) {
    ConversionResult r;
    r.input_file = "song.flac";
    r.output_file = "song.wav";
    // Filled by position: codec, sample rate in Hz, bit depth. These values come out as "44.1kHz /
    // 16bit / FLAC", the reverse of the order they are given in.
    r.input_info = {"FLAC", 44100, 16};
    r.output_format = format;
    return r;
}

TEST(ConversionLog, EntriesByOutputFormatAndOutcome) {
    // Leaves output_info unset, yet the entry is still expected to show "compression: 8": the FLAC
    // level has to appear even when nothing was recorded about the output.
    ConversionResult skipped_flac = base_result(FormatType::flac);
    skipped_flac.output_file = "song.flac";
    skipped_flac.status = ConversionStatus::skipped;
    skipped_flac.reason = "Same format";

    ConversionResult wav_note = base_result(FormatType::wav);
    // A name outside ASCII has to reach the entry unchanged.
    wav_note.input_file = "Björk – 東京.m4a";
    wav_note.input_info = {"ALAC", 96000, 24};
    // The optional must hold a value before the next line writes through ->, which is undefined on
    // an empty one. An OutputInfo with just the note set must add the Note line and no resampling
    // or dithering lines.
    wav_note.output_info = OutputInfo{};
    wav_note.output_info->bit_depth_note = "24bit \u2192 32bit float (compatibility)";
    wav_note.status = ConversionStatus::ok;

    ConversionResult cd = base_result(FormatType::cd_wav);
    cd.output_file = "song_cd.wav";
    cd.input_info = {"FLAC", 96000, 24};
    // The third and fourth values feed the Resampling and Dithering lines. They are expected even
    // though the conversion failed, because failed_at keeps output_info.
    cd.output_info = OutputInfo{std::nullopt, std::nullopt, "soxr_vhq", "TPDF"};
    cd = failed_at(cd, FailedStep::conversion, "the FLAC stream is damaged: lost sync");

    ConversionResult alac = base_result(FormatType::alac);
    alac.output_file = "song.m4a";
    // An unknown bit depth prints as "?" while the known rate and codec beside it still print, so
    // each part of the input line falls back on its own.
    alac.input_info = {"WAV", 48000, std::nullopt};
    // The first value is the compression level, shown as "ALAC (compression: 2)". It differs from
    // the 8 of the FLAC cases, so a level fixed in the formatter would be noticed.
    alac.output_info = OutputInfo{2, std::nullopt, std::nullopt, std::nullopt};
    alac =
        failed_at(alac, FailedStep::conversion, "Cannot start ffmpeg: No such file or directory");

    ConversionResult verified = base_result(FormatType::flac);
    verified.output_file = "song_2.flac";
    verified.output_info = OutputInfo{8, std::nullopt, std::nullopt, std::nullopt};
    // A failure in this step reads "Verification failed: " in the entry, where the conversion and
    // output_file steps both read "Conversion failed: ".
    verified =
        failed_at(verified, FailedStep::verification, "frame 3, channel 1: the output holds 5");

    ConversionResult unknown;  // nothing known: placeholders everywhere
    // An empty codec and zeros count as unknown, giving "? / ? / ?". The output line still says
    // WAV, since that is what a result with no format assigned prints.
    unknown.input_info = {"", 0, 0};
    unknown = failed_at(unknown, FailedStep::output_file, "not a WAV, FLAC or M4A file");

    ConversionResult no_reason = base_result(FormatType::wav);
    // A missing reason leaves empty parentheses, "SKIPPED ()", rather than dropping them; the
    // failure without a reason below follows the same rule.
    no_reason.status = ConversionStatus::skipped;

    const ConversionResult failure_without_reason =
        failed_at(base_result(FormatType::wav), FailedStep::conversion, std::nullopt);

    // Each expected entry ends with an empty string, the blank line that separates it from the
    // next entry, so the formatter has to supply that line itself.
    const struct {
        const char* name;
        ConversionResult result;
        Lines expected;
    } cases[] = {
        {"skipped_flac",
         skipped_flac,
         {"[1/8] song.flac \u2192 song.flac", "       Input: 44.1kHz / 16bit / FLAC",
          "       Output: FLAC (compression: 8)", "       ... SKIPPED (Same format)", ""}},
        {"wav_with_note",
         wav_note,
         {"[1/8] Björk – 東京.m4a \u2192 song.wav", "       Input: 96.0kHz / 24bit / ALAC",
          "       Output: WAV", "       Note: 24bit \u2192 32bit float (compatibility)",
          "       ... OK", ""}},
        {"cd_wav_failed",
         cd,
         {"[1/8] song.flac \u2192 song_cd.wav", "       Input: 96.0kHz / 24bit / FLAC",
          "       Output: CD WAV (44.1kHz / 16bit)", "       Resampling: soxr_vhq",
          "       Dithering: TPDF",
          "       ... FAILED (Conversion failed: the FLAC stream is damaged: lost sync)", ""}},
        {"alac_tool_missing",
         alac,
         {"[1/8] song.flac \u2192 song.m4a", "       Input: 48.0kHz / ? / WAV",
          "       Output: ALAC (compression: 2)",
          "       ... FAILED (Conversion failed: Cannot start ffmpeg: No such file or directory)",
          ""}},
        {"verification_failed",
         verified,
         {"[1/8] song.flac \u2192 song_2.flac", "       Input: 44.1kHz / 16bit / FLAC",
          "       Output: FLAC (compression: 8)",
          "       ... FAILED (Verification failed: frame 3, channel 1: the output holds 5)", ""}},
        {"unknown_everything",
         unknown,
         {"[1/8] Unknown \u2192 Unknown", "       Input: ? / ? / ?", "       Output: WAV",
          "       ... FAILED (Conversion failed: not a WAV, FLAC or M4A file)", ""}},
        {"skip_without_reason",
         no_reason,
         {"[1/8] song.flac \u2192 song.wav", "       Input: 44.1kHz / 16bit / FLAC",
          "       Output: WAV", "       ... SKIPPED ()", ""}},
        {"failure_without_reason",
         failure_without_reason,
         {"[1/8] song.flac \u2192 song.wav", "       Input: 44.1kHz / 16bit / FLAC",
          "       Output: WAV", "       ... FAILED ()", ""}},
    };
    // EXPECT_EQ carries on after a mismatch, and the streamed name tells which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(format_conversion_entry(1, 8, c.result), c.expected) << c.name;
}

TEST(ConversionLog, SampleRatesInKilohertzWithOneDecimal) {
    // One decimal is kept even when it is zero (48000 gives "48.0kHz"). 22050 / 1000 = 22.05 lies
    // halfway between two decimals and is expected to go up to 22.1.
    const std::pair<int, const char*> cases[] = {{44100, "44.1kHz"}, {48000, "48.0kHz"},
                                                 {88200, "88.2kHz"}, {192000, "192.0kHz"},
                                                 {8000, "8.0kHz"},   {22050, "22.1kHz"}};
    for (const auto& [rate, text] : cases) {
        ConversionResult r = base_result(FormatType::wav);
        r.input_info.sample_rate = rate;
        // Index 1 is the Input line, after the "[1/1]" title line. The index is unchecked, so an
        // entry must hold at least two lines.
        EXPECT_EQ(format_conversion_entry(1, 1, r)[1],
                  std::string("       Input: ") + text + " / 16bit / FLAC");
    }
}

TEST(ConversionLog, SummaryBlockNamesWhatAStopLeftUnconverted) {
    const std::string rule(50, '=');
    // The counts are given in the order success, failed, skipped, cancelled. With 0 cancelled the
    // "Cancelled:" line is left out altogether, while zeros in the other three are still printed.
    // The line breaks around the block sit inside the first and last strings instead of being
    // elements of their own.
    EXPECT_EQ(format_run_summary({1, 2, 3, 0}),
              (Lines{"\n" + rule, "Completed: Success=1, Failed=2, Skipped=3", rule + "\n"}));
    EXPECT_EQ(format_run_summary({1, 0, 0, 4}),
              (Lines{"\n" + rule, "Completed: Success=1, Failed=0, Skipped=0",
                     "Cancelled: 4 files not converted", rule + "\n"}));
}

TEST(ConversionLog, DryRunLines) {
    ConversionResult planned = base_result(FormatType::wav);
    EXPECT_EQ(format_plan_line(1, 3, planned), "[1/3] song.flac \u2192 song.wav");
    // The same object is reused for the three outcomes. A skipped or failing plan line names just
    // the input and the reason, without the arrow and output name.
    planned.status = ConversionStatus::skipped;
    planned.reason = "Same format";
    EXPECT_EQ(format_plan_line(2, 3, planned), "[2/3] song.flac: skipped (Same format)");
    planned = failed_at(planned, FailedStep::output_file,
                        "cannot look into the output folder: Permission denied");
    EXPECT_EQ(format_plan_line(3, 3, planned),
              "[3/3] song.flac: fails (Conversion failed: cannot look into the output folder: "
              "Permission denied)");
}

// The error line repeats the reason of a CD WAV conversion that failed in converting or
// verifying; failures around them (the output's file) and other formats have none.
TEST(ConversionLog, CdWavErrorLineOnlyForTheConversionsOwnFailures) {
    // Gives the expected text where CD WAV is built in and nullopt where it is not, so the same
    // table holds for both builds.
    const auto line = [&](const char* text) {
        return CD_WAV_AVAILABLE ? std::optional<std::string>(text) : std::nullopt;
    };
    ConversionResult ok = base_result(FormatType::cd_wav);
    ok.status = ConversionStatus::ok;
    ConversionResult cancelled = base_result(FormatType::cd_wav);
    cancelled.status = ConversionStatus::cancelled;
    const struct {
        const char* name;
        ConversionResult result;
        std::optional<std::string> expected;
    } cases[] = {
        {"conversion",
         failed_at(base_result(FormatType::cd_wav), FailedStep::conversion, "not a FLAC file"),
         line("CD WAV conversion error: not a FLAC file")},
        {"verification",
         failed_at(base_result(FormatType::cd_wav), FailedStep::verification, "frame 2"),
         line("CD WAV conversion error: frame 2")},
        {"output_file",
         failed_at(base_result(FormatType::cd_wav), FailedStep::output_file, "cannot create"),
         std::nullopt},
        {"other_format",
         failed_at(base_result(FormatType::wav), FailedStep::conversion, "not a FLAC file"),
         std::nullopt},
        {"ok", ok, std::nullopt},
        {"cancelled", cancelled, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(format_cd_wav_error_line(c.result), c.expected) << c.name;
}

// Ties go to the even neighbour: 12.5 gives 12, 62.5 gives 62 and 0.5 gives 0, where std::round
// would give 13, 63 and 1. The ties 37.5 and 1.5 go up under both rules, so they catch a version
// that simply cuts off the fraction.
TEST(ConversionLog, ProgressLabelRoundsHalvesToEven) {
    const struct {
        double percent;
        int rounded;
    } cases[] = {{12.5, 12}, {37.5, 38}, {62.5, 62}, {100.0 / 3, 33}, {200.0 / 3, 67},
                 {100, 100}, {50, 50},   {0.5, 0},   {1.5, 2},        {91.7, 92}};
    for (const auto& c : cases) EXPECT_EQ(rounded_percent(c.percent), c.rounded) << c.percent;
    // The count is the files finished, the percent the share of the run done.
    EXPECT_EQ(format_progress_label(1, 8, 12), "1/8 (12%)");
    EXPECT_EQ(format_progress_label(2, 8, 92), "2/8 (92%)");
}

TEST(ConversionLog, FailedFilesAreNamedWithTheirReason) {
    ConversionResult ok = base_result(FormatType::wav);
    ok.status = ConversionStatus::ok;
    ConversionResult skipped = base_result(FormatType::flac);
    skipped.status = ConversionStatus::skipped;
    skipped.reason = "Same format";
    ConversionResult cancelled = base_result(FormatType::wav);
    cancelled.status = ConversionStatus::cancelled;
    ConversionResult track = failed_at(base_result(FormatType::flac), FailedStep::conversion,
                                       "the FLAC stream is damaged: lost sync");
    track.input_file = "album.flac";
    // A track number is added after the file name as "(track 2)"; the other rows set none and show
    // the bare name.
    track.track = 2;
    ConversionResult unfinished = base_result(FormatType::wav);  // no outcome: it failed
    const struct {
        const char* name;
        ConversionResult result;
        std::optional<std::string> line;
    } cases[] = {
        {"conversion",
         failed_at(base_result(FormatType::wav), FailedStep::conversion,
                   "the FLAC stream is damaged: lost sync"),
         "Failed: song.flac: the FLAC stream is damaged: lost sync"},
        {"output file",
         failed_at(base_result(FormatType::alac), FailedStep::output_file,
                   "cannot create song.m4a: Permission denied"),
         "Failed: song.flac: cannot create song.m4a: Permission denied"},
        {"verification",
         failed_at(base_result(FormatType::flac), FailedStep::verification,
                   "frame 3, channel 1: the output holds 5"),
         "Failed: song.flac: Verification failed: frame 3, channel 1: the output holds 5"},
        {"a track", track, "Failed: album.flac (track 2): the FLAC stream is damaged: lost sync"},
        {"without a reason",
         failed_at(base_result(FormatType::wav), FailedStep::conversion, std::nullopt),
         "Failed: song.flac"},
        {"without an outcome", unfinished, "Failed: song.flac"},
        {"ok", ok, std::nullopt},
        {"skipped", skipped, std::nullopt},
        {"cancelled", cancelled, std::nullopt},
    };
    // Unlike the log entry, this line puts no "Conversion failed: " before the reason; just the
    // verification step keeps its prefix. Without a reason the line ends after the file name, with
    // no trailing colon.
    for (const auto& c : cases) EXPECT_EQ(format_failure_line(c.result), c.line) << c.name;
    EXPECT_EQ(format_outputs_line("/home/me/music"), "Outputs in /home/me/music");
}

TEST(ConversionLog, CountingRule) {
    RunCounts counts;
    ConversionResult ok;
    ok.status = ConversionStatus::ok;
    ConversionResult skipped;
    skipped.status = ConversionStatus::skipped;
    ConversionResult failed;
    failed.status = ConversionStatus::failed;
    ConversionResult without_outcome;  // counts as failed
    ConversionResult cancelled;
    cancelled.status = ConversionStatus::cancelled;
    // The list holds pointers, so the results are not copied. Each is counted once, and the exact
    // totals below rely on a new RunCounts starting at zero.
    for (const auto* r : {&ok, &skipped, &failed, &without_outcome, &cancelled}) counts.count(*r);
    EXPECT_EQ(counts.success, 1);
    EXPECT_EQ(counts.skipped, 1);
    // Two, from the explicit failure plus the result whose status was never set.
    EXPECT_EQ(counts.failed, 2);
    EXPECT_EQ(counts.cancelled, 1);
}

}  // namespace
