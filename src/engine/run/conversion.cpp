#include "engine/conversion.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "availability.h"
#include "cd_format.h"
#include "destination/name_refusal.h"
#include "plan/conversion_steps.h"
#include "plan/name_template.h"
#include "plan/output_naming.h"
#include "plan/pending_output.h"
#include "run/replaygain.h"
#include "tags/gain_fields.h"
#include "tags/mp4_room.h"
#include "tags/tag_transfer.h"
#include "targets/run_target.h"
#include "targets/wav_target.h"
#include "verify/stream_check.h"
#include "verify/verification.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

OutputInfo plan_output(std::optional<Container> source, const InputInfo& input, FormatType format) {
    OutputInfo info;
    info.compression = format_facts(format).compression;
    if (format == FormatType::wav && source == Container::mp4 && input.bit_depth &&
        alac_wav_samples(*input.bit_depth) == WavSamples::float32)
        info.bit_depth_note =
            std::to_string(*input.bit_depth) + "bit \u2192 32bit float (compatibility)";
    if (format == FormatType::cd_wav) {
        if (input.sample_rate && *input.sample_rate != CD_RATE) info.resampling = "soxr_vhq";
        if (input.bit_depth && *input.bit_depth > CD_BITS) info.dithering = "TPDF";
    }
    return info;
}

void skip(ConversionResult& result, std::string reason) {
    result.status = ConversionStatus::skipped;
    result.reason = std::move(reason);
}

void fail(ConversionResult& result, FailedStep step, std::string reason) {
    result.status = ConversionStatus::failed;
    result.failed_step = step;
    result.reason = std::move(reason);
}

// What the log calls a file: its name, or in a folder-tree run its path below the folder given,
// since a library holds many "01.flac".
std::string entry_name(const std::string& subfolder, const fs::path& file) {
    return subfolder.empty() ? file.filename().string()
                             : (fs::path(subfolder) / file.filename()).generic_string();
}

// Runs one step of planning; a failure of the system reads "<what>: <the system's reason>",
// without the full path the library would put in.
template <typename Step>
auto system_step(const std::string& what, Step&& step) {
    try {
        return step();
    } catch (const std::system_error& failure) {
        throw std::runtime_error(what + ": " + failure.code().message());
    }
}

// A name the destination refused although its mount did not say so: the search starts again
// with portable names.
struct NameRefused {};

// Reserves the free name: its temporary file, created exclusively and locked. When another
// conversion took the name meanwhile, the search goes on.
std::shared_ptr<PendingOutput> reserve_free_output(const fs::path& folder, const fs::path& input,
                                                   const NameSource& source, FormatType format,
                                                   const NameSearch& search,
                                                   OutputCandidate& candidate) {
    for (;;) {
        std::optional<PendingOutput> pending;
        try {
            pending = PendingOutput::reserve(candidate.path, source.destination);
        } catch (const std::system_error& failure) {
            if (!source.destination.portable_names &&
                refused_names(failure.code().value(), temporary_path_for(candidate.path)))
                throw NameRefused{};
            throw std::runtime_error("cannot create " + candidate.path.filename().string() + ": " +
                                     failure.code().message());
        }
        if (pending) return std::make_shared<PendingOutput>(std::move(*pending));
        candidate =
            find_free_output_path(folder, input, source, format, candidate.number + 1, search);
    }
}

// Creates a run's subfolder below the output folder.
void create_subfolder(const fs::path& folder, const fs::path& subfolder,
                      const Destination& destination) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error && !destination.portable_names && refused_names(error.value(), folder))
        throw NameRefused{};
    if (const auto problem = create_output_folder(folder.string()))
        throw std::runtime_error("cannot create the output folder " + subfolder.generic_string() +
                                 ": " + *problem);
}

constexpr std::string_view kNamedNote = "Note: named \"";

// The note of an entry whose names were made portable.
std::string portable_name_note(const std::string& shown, const NameChanges& changes) {
    return std::string(kNamedNote) + shown + "\" (" + refusal_text(changes) + ")";
}

// The output must hold the source's channels, rate and length: for CD WAV the length scaled to
// 44100 Hz. A source whose header leaves the length open is held to what the target decoded.
StreamInfo expected_output(const FormatFacts& format, const StreamInfo& source,
                           const TargetOutcome& outcome) {
    StreamInfo expected = source;
    if (!expected.frames) expected.frames = outcome.frames_decoded;
    if (format.type == FormatType::cd_wav) {
        if (expected.frames)
            expected.frames =
                std::llround(static_cast<double>(*expected.frames) * CD_RATE / source.sample_rate);
        expected.sample_rate = CD_RATE;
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

}  // namespace

PlannedConversion plan_conversion(const InputFile& input_file, FormatType output_format,
                                  const std::optional<std::string>& output_dir,
                                  const ConversionOptions& options, BatchNames& names,
                                  std::optional<TrackPart> track) {
    PlannedConversion plan{input_file, {},      std::nullopt,     options, nullptr,
                           {},         nullptr, std::move(track), nullptr, {}};
    ConversionResult& result = plan.result;
    const fs::path input(input_file.path);
    const std::string& subfolder = input_file.subfolder;
    result.input_file = entry_name(subfolder, input);
    result.output_format = output_format;
    if (plan.track) result.track = plan.track->number;
    // Found once for each output folder of the batch, and shared by its files.
    fs::path root = output_dir ? fs::path(*output_dir) : input.parent_path();
    if (root.empty()) root = ".";
    std::shared_ptr<Destination>& destination = names.destinations[name_key(root)];
    if (!destination) destination = std::make_shared<Destination>(names.find(root));
    plan.destination = destination;
    const auto choose_name = [&] {
        const FormatFacts& format = format_facts(output_format);
        std::string stem = plan.track ? plan.track->stem : input.stem().string();
        std::string place = subfolder;
        // A template's path replaces the input's subfolder and stem, also next to the input.
        if (options.name_template) {
            TemplatedName named = render_name_template(
                *options.name_template, name_values(*options.name_template, input_file.path, stem,
                                                    plan.track ? &plan.track->fields : nullptr));
            place = std::move(named.subfolder);
            stem = named.stem;
            plan.stem_from_tags = std::move(named.stem);
        }
        const NameSource source{stem, plan.track || options.name_template, *destination};
        NameChanges changes;
        const fs::path out_subfolder = output_subfolder(place, *destination, changes);
        fs::path folder = output_dir ? fs::path(*output_dir) / out_subfolder : input.parent_path();
        if (options.name_template && !output_dir) folder /= out_subfolder;
        if (folder.empty()) folder = ".";
        plan.folder = folder;
        const bool ignores_case = destination->ignores_case;
        const NameSearch search{&names.chosen, names.reserve};
        OutputCandidate candidate = system_step("cannot look into the output folder", [&] {
            return find_free_output_path(folder, input, source, output_format, 1, search);
        });
        result.output_file = entry_name(out_subfolder.string(), candidate.path);

        // By the name alone: a damaged FLAC asked for FLAC is skipped too. A track of an image is
        // a new file, whatever the image's format.
        if (!plan.track && format.same_container &&
            container_of(input_file.path) == format.same_container) {
            skip(result, "Same format");
            return;
        }
        if (!plan.track && output_format == FormatType::cd_wav && input_file.stream.ok() &&
            is_cd_format_wav(*input_file.stream)) {
            // Skipped by what its header says; the user still learns that the file is cut.
            if (input_file.stream->damage)
                result.notes.push_back("Note: the data chunk is cut: " +
                                       *input_file.stream->damage);
            skip(result, "Already CD format");
            return;
        }
        if (options.existing == ExistingOutput::skip && candidate.number > 1) {
            PortableName first = output_candidate_name(source, output_format, 1);
            // Only what was there before this batch: a name an earlier file took moves it on.
            if (!names.chosen.contains(name_key(folder / first.name, ignores_case))) {
                skip(result, "Output exists");
                result.output_file = entry_name(out_subfolder.string(), first.name);
                changes.add(first.changes);
                if (changes.any())
                    result.notes.push_back(portable_name_note(result.output_file, changes));
                return;
            }
        }
        result.output_info =
            plan_output(container_of(input_file.path), result.input_info, output_format);
        if (names.reserve) {
            if (!place.empty()) create_subfolder(folder, out_subfolder, *destination);
            plan.pending =
                reserve_free_output(folder, input, source, output_format, search, candidate);
        }
        names.chosen.insert(name_key(candidate.path, ignores_case));
        plan.output = candidate.path;
        result.output_file = entry_name(out_subfolder.string(), candidate.path);
        changes.add(candidate.changes);
        if (changes.any()) result.notes.push_back(portable_name_note(result.output_file, changes));
    };
    try {
        result.input_info = get_input_file_info(input_file);
        for (;;) {
            try {
                choose_name();
                break;
            } catch (const NameRefused&) {
                destination->portable_names = true;
            }
        }
    } catch (const std::exception& failure) {
        fail(result, FailedStep::output_file, failure.what());
    }
    return plan;
}

PlannedConversion failed_image_plan(const InputFile& input_file, FormatType output_format,
                                    const ConversionOptions& options, std::string reason) {
    PlannedConversion plan{input_file, {},      std::nullopt, options, nullptr,
                           {},         nullptr, {},           nullptr, {}};
    ConversionResult& result = plan.result;
    const fs::path input(input_file.path);
    result.input_file = entry_name(input_file.subfolder, input);
    result.output_file = entry_name(input_file.subfolder,
                                    first_candidate_name(input.stem().string(), output_format));
    result.output_format = output_format;
    result.input_info = get_input_file_info(input_file);
    result.output_info =
        plan_output(container_of(input_file.path), result.input_info, output_format);
    fail(result, FailedStep::conversion, std::move(reason));
    return plan;
}

namespace {

std::optional<ImagePart> image_part(const PlannedConversion& plan) {
    if (!plan.track) return std::nullopt;
    return ImagePart{
        plan.track->image.get(), *plan.input.stream, {plan.track->first, plan.track->frames}};
}

// Converts into the temporary file and checks it; then writes the tags read before anything was
// written, and verifies the finished file. Answers whether the output is to be kept; when it is
// not, the result says why. Throws ConversionStopped when a stop request ended it.
bool convert_to_temporary(PlannedConversion& plan, const RunControl& control,
                          const ConversionHooks& hooks) {
    ConversionResult& result = plan.result;
    const InputFile& input = plan.input;
    const fs::path& written = plan.pending->working_path();
    const std::string output = written.string();
    const FormatFacts& format = format_facts(result.output_format);
    // Read once before anything is written: the fixed set and one cover, or every field and
    // picture.
    TagWrite tags = plan.track ? track_tags_to_carry(input.path, format.container,
                                                     plan.options.all_tags, plan.track->fields)
                               : tags_to_carry(input.path, format.container, plan.options.all_tags);
    // A CD WAV's samples are not the source's, and a track is a part of them: the source's
    // loudness fields would tell of other samples.
    if (format.type == FormatType::cd_wav || plan.track) drop_gain_fields(tags.tags, true);
    TargetOutcome outcome;
    std::optional<std::string> failure;
    // A track is its part of the image: the image's stream, with the part's length.
    std::optional<ImagePart> part;
    StreamInfo stream;
    if (!input.stream.ok()) {
        failure = input.stream.reason();
    } else if (input.stream->damage) {
        failure = input.stream->damage;
    } else {
        part = image_part(plan);
        stream = part ? part->stream : *input.stream;
        if (part) stream.frames = part->range.frames;
        RunControl measured = control;
        measured.measure_loudness = plan.options.replaygain;
        // The samples pass through the conversion (read in-process, or from ffmpeg's decode of an
        // M4A), so they are fingerprinted on their way instead of being decoded again to verify
        // the output: for a track of an ALAC image, again from the image's start.
        measured.hash_source = plan.options.verify && SNDFILE_AVAILABLE;
        // An M4A keeps room for its tags; the loudness fields are added after the conversion.
        if (format.container == Container::mp4)
            measured.tag_room =
                mp4_tags_room(tags.tags) + (plan.options.replaygain ? kGainFieldsRoom : 0);
        // A size known beforehand that the destination cannot hold fails before anything is
        // written; any other fails where a write reaches the limit.
        const std::optional<std::uintmax_t>& largest = plan.destination->largest_file;
        const std::optional<std::uintmax_t> size = known_output_size(format.type, stream);
        if (largest && size && *size > *largest) {
            fail(result, FailedStep::conversion, file_size_limit_reason(*largest));
            return false;
        }
        outcome =
            run_target(format.type, input.path, stream, output, measured, part ? &*part : nullptr);
        if (outcome.stopped) throw_stopped();
        failure = outcome.failure;
        if (failure) failure = plan.pending->size_limit_reached().value_or(*failure);
        plan.expected_output = expected_output(format, stream, outcome);
    }
    if (failure) {
        fail(result, FailedStep::conversion, *failure);
        return false;
    }
    for (const std::string& note : outcome.notes) result.notes.push_back("Note: " + note);
    if (outcome.cover_failure)
        result.notes.push_back("Cover not written: " + *outcome.cover_failure);
    result.clipped = outcome.clipped;
    plan.loudness = outcome.loudness;
    if (outcome.loudness) result.track_gain = track_gain(*outcome.loudness);
    if (result.track_gain) {
        drop_gain_fields(tags.tags, false);
        set_gain_fields(tags.tags, GainScope::track, result.track_gain->gain_db,
                        result.track_gain->peak);
    }
    if (TAGGER_AVAILABLE) {
        const TagWriteReport report = write_tags(output, format.container, tags);
        if (report.tags_failure)
            result.notes.push_back("Tags not written: " + *report.tags_failure);
        if (report.cover_failure)
            result.notes.push_back("Cover not written: " + *report.cover_failure);
    }
    if (plan.options.verify) {
        if (hooks.before_verification) hooks.before_verification(written);
        if (auto problem = verify_output(format.type, input.path, stream, output, control,
                                         part ? &*part : nullptr, outcome)) {
            fail(result, FailedStep::verification, *problem);
            return false;
        }
        result.notes.push_back(verified_note(format.type, outcome.bits_written));
    }
    return true;
}

// Gives the whole output its final name. When another program made a file of that name since it
// was planned, the free-name search goes on from there.
void commit_output(PlannedConversion& plan) {
    const fs::path input(plan.input.path);
    const fs::path folder = plan.output->parent_path();
    const NameSource source{
        plan.stem_from_tags.value_or(plan.track ? plan.track->stem : input.stem().string()),
        plan.track || plan.stem_from_tags, *plan.destination};
    const fs::path planned = *plan.output;
    for (;;) {
        try {
            if (plan.pending->commit(*plan.output)) break;
        } catch (const std::system_error& failure) {
            // A temporary name the destination took, without the characters of the final name
            // it refused (a long name's temporary name holds only its start): the reason is the
            // name's.
            const auto refused = refused_names(failure.code().value(), *plan.output);
            if (refused && is_portable(plan.pending->temporary_path().filename().string()))
                throw std::runtime_error(refusal_text(*refused));
            throw;
        }
        *plan.output =
            find_free_output_path(folder, input, source, plan.result.output_format, 2).path;
    }
    if (*plan.output == planned) return;
    const std::string shown_before = plan.result.output_file;
    plan.result.output_file =
        (fs::path(shown_before).parent_path() / plan.output->filename()).generic_string();
    // The note names the name written.
    for (std::string& note : plan.result.notes)
        if (note.starts_with(kNamedNote))
            note.replace(kNamedNote.size(), shown_before.size(), plan.result.output_file);
}

}  // namespace

bool convert_and_hold(PlannedConversion& plan, const RunControl& control,
                      const ConversionHooks& hooks) {
    ConversionResult& result = plan.result;
    try {
        if (convert_to_temporary(plan, control, hooks)) return true;
    } catch (const ConversionStopped&) {
        result.status = ConversionStatus::cancelled;
    } catch (const std::exception& failure) {
        fail(result, FailedStep::output_file, failure.what());
    } catch (...) {
        fail(result, FailedStep::output_file, "unexpected error");
    }
    plan.pending->discard();
    return false;
}

void commit_held_output(PlannedConversion& plan) {
    ConversionResult& result = plan.result;
    try {
        // The read-back is of what the destination stored, after the flush: one that stored
        // something else fails the file.
        plan.pending->flush();
        const FormatFacts& format = format_facts(result.output_format);
        if (const auto problem =
                check_output(format, plan.expected_output, plan.pending->temporary_path())) {
            fail(result, FailedStep::conversion, *problem);
        } else {
            commit_output(plan);
            result.status = ConversionStatus::ok;
            return;
        }
    } catch (const std::exception& failure) {
        fail(result, FailedStep::output_file, failure.what());
    } catch (...) {
        fail(result, FailedStep::output_file, "unexpected error");
    }
    // The temporary file goes; what is under the final name is whole and stays.
    plan.pending->discard();
}

void add_album_gain(PlannedConversion& plan, const GainValues& album) {
    plan.result.album_gain = album;
    if (!TAGGER_AVAILABLE) return;
    // Added to the tags the output has already; every other field and picture stays.
    TagWrite write{{}, {true, true}};
    set_gain_fields(write.tags, GainScope::album, album.gain_db, album.peak);
    const FormatFacts& format = format_facts(plan.result.output_format);
    const TagWriteReport report =
        write_tags(plan.pending->working_path().string(), format.container, write);
    if (report.tags_failure)
        plan.result.notes.push_back("Tags not written: " + *report.tags_failure);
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

namespace {

constexpr const char* kFileInTheWay = "a file of that name is in the way";

}  // namespace

std::optional<std::string> create_output_folder(const std::string& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error && fs::is_directory(folder, error)) return std::nullopt;
    if (!error) return kFileInTheWay;
    if (const auto refused = refused_names(error.value(), folder)) return refusal_text(*refused);
    return error.message();
}

std::optional<std::string> output_folder_problem(const std::string& folder) {
    std::error_code error;
    fs::path existing = fs::absolute(folder, error).lexically_normal();
    if (error) return error.message();
    bool missing = false;
    while (!fs::exists(existing, error)) {
        if (error) return error.message();
        if (!existing.has_relative_path()) break;
        existing = existing.parent_path();
        missing = true;
    }
    if (!fs::is_directory(existing, error)) return error ? error.message() : kFileInTheWay;
    if (missing && ::access(existing.c_str(), W_OK | X_OK) != 0)
        return std::error_code(errno, std::generic_category()).message();
    return std::nullopt;
}
