#include "run/convert_one.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "availability.h"
#include "cd_format.h"
#include "conversion_stopped.h"
#include "destination/name_refusal.h"
#include "plan/output_naming.h"
#include "plan/pending_output.h"
#include "plan/plan_conversion.h"
#include "run/conversion_in_progress.h"
#include "run/replaygain.h"
#include "tags/gain_fields.h"
#include "tags/mp4_room.h"
#include "tags/tag_transfer.h"
#include "targets/run_target.h"
#include "verify/stream_check.h"
#include "verify/verification.h"

namespace fs = std::filesystem;

namespace {

// The output must hold the source's channels, rate and length: for CD WAV the length scaled to
// 44100 Hz. A source whose header leaves the length open is held to what the target decoded.
StreamInfo expected_output(const FormatFacts& format, const StreamInfo& source,
                           const TargetOutcome& outcome) {
    StreamInfo expected = source;
    if (!expected.frames) expected.frames = outcome.frames_decoded;
    if (format.type == FormatType::cd_wav) {
        if (expected.frames)
            expected.frames =
                std::llround(static_cast<double>(*expected.frames) * kCdRate / source.sample_rate);
        expected.sample_rate = kCdRate;
    }
    return expected;
}

// Reads the output back as a new reader would: from the file system, by its name. A CD WAV's
// length may be a frame off.
std::optional<std::string> check_output(const FormatFacts& format, const StreamInfo& expected,
                                        const fs::path& output) {
    const long long tolerance = format.type == FormatType::cd_wav ? 1 : 0;
    const Result<StreamInfo> written = inspect_stream(output.string(), format.container);
    if (!written.ok()) return "the output cannot be read back: " + written.reason();
    if (written->damage) return "the output cannot be read back: " + *written->damage;
    return compare_streams(expected, *written, tolerance);
}

// Converts into the temporary file and checks it; then writes the tags read before anything was
// written, and verifies the finished file. Answers whether the output is to be kept; when it is
// not, the result says why. Throws ConversionStopped when a stop request ended it.
bool convert_to_temporary(PlannedConversion& plan, const RunControl& control,
                          const ConversionHooks& hooks) {
    ConversionResult& result = plan.result;
    const InputFile& input = plan.input;
    const fs::path& written = plan.running->pending.working_path();
    const FormatFacts& format = format_facts(result.output_format);
    // Read once before anything is written: the fixed set and one cover, or every field and
    // picture.
    CarriedTags carried = carried_tags(plan);
    if (plan.options.replaygain) plan.running->album_tag = AlbumTag{std::move(carried.album)};
    TagWrite& tags = carried.write;
    // A CD WAV's samples are not the source's, and a track is a part of them: the source's
    // loudness fields would tell of other samples.
    if (format.type == FormatType::cd_wav || plan.track)
        drop_gain_fields(tags.tags, GainFields::replaygain_and_r128);
    if (!input.stream.ok()) {
        fail_entry(result, FailedStep::conversion, input.stream.reason());
        return false;
    }
    if (input.stream->damage) {
        fail_entry(result, FailedStep::conversion, *input.stream->damage);
        return false;
    }
    const TargetRequest request{
        .format = format.type,
        .input_path = input.path,
        .source = *input.stream,
        .track = plan.track ? &*plan.track : nullptr,
        .output_path = written.string(),
        .measure_loudness = plan.options.replaygain,
        // The samples pass through the conversion (read in-process, or from ffmpeg's decode of an
        // M4A), so they are fingerprinted on their way instead of being decoded again to verify
        // the output: for a track of an ALAC image, again from the image's start.
        .fingerprint_source = plan.options.verify && SNDFILE_AVAILABLE,
        // An M4A keeps room for its tags; the loudness fields are added after the conversion.
        .tag_room = format.container == Container::mp4
                        ? mp4_tags_room(tags.tags) + (plan.options.replaygain ? kGainFieldsRoom : 0)
                        : 0,
        .control = control,
    };
    // A track is its part of the image: the image's stream, with the part's length.
    const StreamInfo stream = request.converted_stream();
    // A size known beforehand that the destination cannot hold fails before anything is
    // written; any other fails where a write reaches the limit.
    const std::optional<std::uintmax_t>& largest = plan.destination->largest_file;
    const std::optional<std::uintmax_t> size = known_output_size(format.type, stream);
    if (largest && size && *size > *largest) {
        fail_entry(result, FailedStep::conversion, file_size_limit_reason(*largest));
        return false;
    }
    const TargetOutcome outcome = run_target(request);
    if (outcome.failure) {
        fail_entry(result, FailedStep::conversion,
                   plan.running->pending.size_limit_reached().value_or(*outcome.failure));
        return false;
    }
    plan.running->expected_output = expected_output(format, stream, outcome);
    for (const std::string& note : outcome.notes) result.notes.push_back("Note: " + note);
    if (outcome.cover_failure)
        result.notes.push_back("Cover not written: " + *outcome.cover_failure);
    result.clipped = outcome.clipped;
    if (outcome.loudness) {
        // A held track keeps only what its album's values need, not the whole meter.
        plan.running->loudness = outcome.loudness->track_loudness();
        result.track_gain = track_gain(*outcome.loudness);
    }
    if (result.track_gain) {
        drop_gain_fields(tags.tags, GainFields::replaygain);
        set_gain_fields(tags.tags, GainScope::track, result.track_gain->gain_db,
                        result.track_gain->peak);
    }
    if (TAGGER_AVAILABLE) {
        const TagWriteReport report = write_tags(request.output_path, format.container, tags);
        if (report.tags_failure)
            result.notes.push_back("Tags not written: " + *report.tags_failure);
        if (report.cover_failure)
            result.notes.push_back("Cover not written: " + *report.cover_failure);
    }
    if (plan.options.verify) {
        if (hooks.before_verification) hooks.before_verification(written);
        if (auto problem = verify_output(request, outcome)) {
            fail_entry(result, FailedStep::verification, *problem);
            return false;
        }
        result.notes.push_back(verified_note(format.type, outcome.bits_written));
    }
    return true;
}

// How the run's free-name searches look: past every name the batch planned.
NameSearch run_search(const PlannedConversion& plan) {
    return {plan.planned_names.get(), true};
}

// After the output took another name than the one shown: the entry, and its note where names
// were made portable, name the name written.
void show_output_name(PlannedConversion& plan) {
    const std::string shown_before = plan.result.output_file;
    const std::string shown =
        (fs::path(shown_before).parent_path() / fs::path(*plan.output).filename()).generic_string();
    if (shown == shown_before) return;
    plan.result.output_file = shown;
    for (std::string& note : plan.result.notes)
        if (note.starts_with(kNamedNote))
            note.replace(kNamedNote.size(), shown_before.size(), plan.result.output_file);
}

// Creates and locks the output's temporary file as its conversion starts. When another program
// took the planned name since it was planned, the free-name search goes on from there.
void reserve_output(PlannedConversion& plan) {
    OutputCandidate candidate{.path = *plan.output, .number = 1, .changes = {}};
    try {
        plan.running = std::make_shared<ConversionInProgress>(ConversionInProgress{
            .pending = reserve_free_output(candidate.path.parent_path(), plan.input.path,
                                           name_source(plan), plan.result.output_format,
                                           run_search(plan), candidate)});
    } catch (const std::system_error& failure) {
        throw std::runtime_error(cannot_create_reason(candidate.path, failure));
    }
    *plan.output = candidate.path.string();
    show_output_name(plan);
}

// Gives the whole output its final name. When another program made a file of that name since it
// was planned, the free-name search goes on from there.
void commit_output(PlannedConversion& plan) {
    const fs::path input(plan.input.path);
    const fs::path folder = fs::path(*plan.output).parent_path();
    const NameSource source = name_source(plan);
    for (;;) {
        try {
            if (plan.running->pending.commit(*plan.output)) break;
        } catch (const std::system_error& failure) {
            // A temporary name the destination took, without the characters of the final name
            // it refused (a long name's temporary name holds only its start): the reason is the
            // name's.
            const auto refused = refused_names(failure.code().value(), *plan.output);
            if (refused && is_portable(plan.running->pending.temporary_path().filename().string()))
                throw std::runtime_error(refusal_text(*refused));
            throw;
        }
        *plan.output = find_free_output_path(folder, input, source, plan.result.output_format, 2,
                                             run_search(plan))
                           .path.string();
    }
    show_output_name(plan);
}

}  // namespace

CarriedTags carried_tags(const PlannedConversion& plan) {
    const Container target = format_facts(plan.result.output_format).container;
    const std::string& input = plan.input.path;
    return plan.track
               ? track_tags_to_carry(input, target, plan.options.all_tags, plan.track->fields)
               : tags_to_carry(input, target, plan.options.all_tags);
}

bool convert_and_hold(PlannedConversion& plan, const RunControl& control,
                      const ConversionHooks& hooks) {
    ConversionResult& result = plan.result;
    try {
        reserve_output(plan);
        if (convert_to_temporary(plan, control, hooks)) return true;
    } catch (const ConversionStopped&) {
        result.status = ConversionStatus::cancelled;
    } catch (const std::exception& failure) {
        fail_entry(result, FailedStep::output_file, failure.what());
    } catch (...) {
        fail_entry(result, FailedStep::output_file, "unexpected error");
    }
    if (plan.running) plan.running->pending.discard();
    return false;
}

void commit_held_output(PlannedConversion& plan) {
    ConversionResult& result = plan.result;
    try {
        // The read-back is of what the destination stored, after the flush: one that stored
        // something else fails the file.
        plan.running->pending.flush();
        const FormatFacts& format = format_facts(result.output_format);
        if (const auto problem = check_output(format, *plan.running->expected_output,
                                              plan.running->pending.temporary_path())) {
            fail_entry(result, FailedStep::conversion, *problem);
        } else {
            commit_output(plan);
            result.status = ConversionStatus::ok;
            return;
        }
    } catch (const std::exception& failure) {
        fail_entry(result, FailedStep::output_file, failure.what());
    } catch (...) {
        fail_entry(result, FailedStep::output_file, "unexpected error");
    }
    // The temporary file goes; what is under the final name is whole and stays.
    plan.running->pending.discard();
}

void convert_and_commit(PlannedConversion& plan, const RunControl& control,
                        const ConversionHooks& hooks) {
    if (convert_and_hold(plan, control, hooks)) commit_held_output(plan);
}

ConversionResult convert_file(const InputFile& input, FormatType output_format,
                              const std::optional<std::string>& output_dir, std::stop_token stop,
                              const ConversionOptions& options) {
    BatchNames names;
    PlannedConversion plan = plan_conversion(input, output_format, output_dir, options, names);
    if (plan.output) convert_and_commit(plan, RunControl{std::move(stop), {}});
    return std::move(plan.result);
}

ConversionResult convert_file(const std::string& input_path, FormatType output_format,
                              const std::optional<std::string>& output_dir, std::stop_token stop,
                              const ConversionOptions& options) {
    return convert_file(InputFile{input_path, inspect_stream(input_path), {}}, output_format,
                        output_dir, std::move(stop), options);
}
