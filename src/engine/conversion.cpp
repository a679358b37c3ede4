/*
 * Takes one audio file through a whole conversion and reports the outcome as a result value
 * instead of an exception. convert_file inspects the input, picks a free output name, applies the
 * skip rules and looks up the target operation before it reserves the name. run_conversion then
 * reads tags, cover and stream shape, runs the target, compares the written file with the source
 * and finally writes the tags. A failed target or check costs the output file, whereas a tag or
 * cover that cannot be written merely adds a note.
 */
#include "engine/conversion.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <functional>

#include "availability.h"
#include "engine/inspection.h"
#include "output_naming.h"
#include "stream_shape.h"
#include "targets/alac_target.h"
#include "targets/cd_wav_target.h"
#include "targets/flac_target.h"
#include "targets/wav_target.h"
#include "tags/flac_vorbis.h"
#include "tags/metadata.h"
#include "tags/mp4_atoms.h"
#include "tags/wav_id3.h"

namespace fs = std::filesystem;

namespace {

using Target =
    std::function<TargetOutcome(const std::string&, const std::string&, std::stop_token)>;

constexpr int CD_RATE = 44100;

// The target operation of a format name; empty for a name outside the four.
Target target_for(const FormatType& format) {
    if (format == "wav") return convert_to_wav;
    if (format == "cd_wav") return convert_to_cd_wav;
    if (format == "flac")
        return [](const std::string& in, const std::string& out, std::stop_token stop) {
            // This level, and the 2 given to ALAC below, are repeated in plan_output, which
            // reports them to the user; change both places together.
            return convert_to_flac(in, out, 8, std::move(stop));
        };
    if (format == "alac")
        return [](const std::string& in, const std::string& out, std::stop_token stop) {
            return convert_to_alac(in, out, 2, std::move(stop));
        };
    // An empty function tests as false, which is how convert_file recognises an unknown format.
    return {};
}

// Expects the extension in lower case with its dot. A .wav input for "cd_wav" does not match here,
// because it may still need a new rate or depth; convert_file tests that case by itself.
bool is_same_container(const std::string& ext, const FormatType& format) {
    return (ext == ".wav" && format == "wav") || (ext == ".flac" && format == "flac") ||
           (ext == ".m4a" && format == "alac");
}

// Describes the output from the input's inspected properties before the target runs. A rate or
// depth that inspection could not tell leaves the matching note unset, so a missing "soxr_vhq" can
// also mean an unknown source rate.
OutputInfo plan_output(const std::string& ext, const InputInfo& input, const FormatType& format) {
    OutputInfo info;
    if (format == "flac") info.compression = 8;
    if (format == "alac") info.compression = 2;
    // ALAC of 20 and 24 bits becomes a float WAV (see the WAV target); 32 bits stay integers.
    if (format == "wav" && ext == ".m4a" && input.bit_depth && *input.bit_depth > 16 &&
        *input.bit_depth <= 24)
        info.bit_depth_note =
            std::to_string(*input.bit_depth) + "bit \u2192 32bit float (compatibility)";
    if (format == "cd_wav") {
        info.sample_rate = 44100;
        info.bit_depth = 16;
        // A 48000 Hz input is noted as resampled and a 24-bit one as dithered; 44100 Hz and 16
        // bits give neither note.
        if (input.sample_rate && *input.sample_rate != 44100) info.resampling = "soxr_vhq";
        if (input.bit_depth && *input.bit_depth > 16) info.dithering = "TPDF";
    }
    return info;
}

// Reserves the free name exclusively; when another file took it meanwhile, the search goes on.
fs::path reserve_free_output(const fs::path& folder, const fs::path& input,
                             const FormatType& format, OutputCandidate candidate) {
    // Finding a name and reserving it are separate steps, so another process can take it in
    // between. Each failed reservation resumes the search one number further on, which keeps the
    // loop from trying the same name again.
    while (!reserve_output_path(candidate.path))
        candidate = find_free_output_path(folder, input, format, candidate.number + 1);
    return candidate.path;
}

// The output must hold the source's channels, rate and length: for CD WAV the length scaled to
// 44100 Hz, within a frame. A source whose header leaves the length open is held to what the
// target decoded.
std::optional<std::string> check_output(const FormatType& format, const StreamShape& source,
                                        const TargetOutcome& outcome, const fs::path& output) {
    StreamShape expected = source;
    // Filled in before the CD scaling below, so that a decoded count, which is in source frames,
    // is scaled too.
    if (!expected.frames) expected.frames = outcome.frames_decoded;
    long long tolerance = 0;
    if (format == "cd_wav") {
        // For example, 480001 frames at 48000 Hz give 441000.92, so 441001 are expected and, with
        // the tolerance of 1, 441000 to 441002 pass.
        if (expected.frames)
            expected.frames =
                std::llround(static_cast<double>(*expected.frames) * CD_RATE / source.sample_rate);
        expected.sample_rate = CD_RATE;
        tolerance = 1;
    }
    const Result<StreamShape> written = read_stream_shape(output.string());
    if (!written.ok()) return "the output cannot be read back: " + written.reason();
    return compare_stream_shapes(expected, *written, tolerance);
}

TagWriteReport write_tags(const FormatType& format, const fs::path& output, const TagSet& tags,
                          const std::optional<CoverArt>& cover) {
    if (format == "flac")
        return write_flac_tags(output.string(), tags, cover_bytes(cover),
                               cover_mime_or_jpeg(cover));
    if (format == "alac") return write_mp4_tags(output.string(), tags, cover);
    // Both "wav" and "cd_wav" end up here, as each is a WAV file.
    return write_id3v2_to_wav(output.string(), tags, cover_bytes(cover), cover_mime_or_jpeg(cover));
}

// Converts, checks the output, then writes the tags read before anything was written.
void run_conversion(const FormatType& format, const Target& target, const std::string& input_path,
                    const fs::path& output, std::stop_token stop, ConversionResult& result) {
    const TagSet tags = read_metadata(input_path);
    const std::optional<CoverArt> cover = extract_cover_art(input_path);
    const Result<StreamShape> source = read_stream_shape(input_path);
    TargetOutcome outcome;
    std::optional<std::string> failure;
    // Without the source's shape there would be nothing to check the output against, so the target
    // is not started.
    if (!source.ok()) {
        failure = source.reason();
    } else {
        outcome = target(input_path, output.string(), std::move(stop));
        // The target's own failure takes precedence, and the output is read back only when the
        // target reported none.
        failure =
            outcome.failure ? outcome.failure : check_output(format, *source, outcome, output);
    }
    if (failure) {
        // The message has to be built before the next line moves the text away.
        result.error = "Conversion failed: " + *failure;
        result.conversion_error = std::move(failure);
        // The name was free before this conversion, so what is there now is only our own output.
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing and replacing the
        // conversion's own reason.
        fs::remove(output, ignored);
        return;
    }
    for (const std::string& note : outcome.notes) result.notes.push_back("Note: " + note);
    // The audio has passed its check by now, so tag and cover failures become notes and the
    // conversion still counts as a success.
    if (TAGGER_AVAILABLE) {
        const TagWriteReport report = write_tags(format, output, tags, cover);
        if (report.tags_failure)
            result.notes.push_back("Tags not written: " + *report.tags_failure);
        if (report.cover_failure)
            result.notes.push_back("Cover not written: " + *report.cover_failure);
    }
    result.success = true;
}

}  // namespace

// The whole of the work sits inside the try block, so an exception from inspection, naming or
// conversion ends up in result.error, without the "Conversion failed: " prefix that run_conversion
// adds.
ConversionResult convert_file(const std::string& input_path, const FormatType& output_format,
                              const std::optional<std::string>& output_dir, std::stop_token stop) {
    ConversionResult result;
    const fs::path input(input_path);
    result.input_file = input.filename().string();
    result.output_format = output_format;
    try {
        const std::string ext = lower_extension(input_path);
        result.input_info = get_input_file_info(input_path);

        fs::path folder = output_dir ? fs::path(*output_dir) : input.parent_path();
        // A bare file name such as "song.flac" has an empty parent path, which stands for the
        // current directory.
        if (folder.empty()) folder = ".";
        // Looked up ahead of the skip rules so that a skipped result still names an output;
        // nothing is reserved yet.
        OutputCandidate candidate = find_free_output_path(folder, input, output_format);
        result.output_file = candidate.path.filename().string();

        if (is_same_container(ext, output_format)) {
            result.skipped = true;
            result.reason = "Same format";
            return result;
        }
        // An unknown rate or depth compares unequal to these numbers, so such a file is converted
        // and not skipped.
        if (output_format == "cd_wav" && ext == ".wav" && result.input_info.sample_rate == 44100 &&
            result.input_info.bit_depth == 16) {
            result.skipped = true;
            result.reason = "Already CD format";
            return result;
        }
        result.output_info = plan_output(ext, result.input_info, output_format);

        const Target target = target_for(output_format);
        // Tested before the reservation, so an unknown format name leaves no reserved file behind.
        if (!target) {
            result.error = "Unknown format";
            return result;
        }
        const fs::path output = reserve_free_output(folder, input, output_format, candidate);
        // Set again because the reservation may have moved on to a later number than the first
        // candidate.
        result.output_file = output.filename().string();
        run_conversion(output_format, target, input_path, output, std::move(stop), result);
    } catch (const std::exception& failure) {
        result.success = false;
        result.error = failure.what();
    } catch (...) {
        result.success = false;
        result.error = "Unexpected error";
    }
    return result;
}
