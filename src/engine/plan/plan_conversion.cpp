#include "plan/plan_conversion.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "cd_format.h"
#include "destination/name_refusal.h"
#include "engine/output_folder.h"
#include "plan/name_template.h"
#include "plan/pending_output.h"
#include "targets/wav_target.h"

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
        if (input.sample_rate && *input.sample_rate != kCdRate) info.resampling = "soxr_vhq";
        if (input.bit_depth && *input.bit_depth > kCdBits) info.dithering = "TPDF";
    }
    return info;
}

void skip(ConversionResult& result, std::string reason) {
    result.status = ConversionStatus::skipped;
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

// Tries the free name on the destination, in list order: its temporary file is created and
// removed at once. When another conversion took the name meanwhile, the search goes on.
void try_free_name(const fs::path& folder, const fs::path& input, const NameSource& source,
                   FormatType format, const NameSearch& search, OutputCandidate& candidate) {
    try {
        reserve_free_output(folder, input, source, format, search, candidate).discard();
    } catch (const std::system_error& failure) {
        if (!source.destination.portable_names &&
            refused_names(failure.code().value(), temporary_path_for(candidate.path)))
            throw NameRefused{};
        throw std::runtime_error(cannot_create_reason(candidate.path, failure));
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

// The note of an entry whose names were made portable.
std::string portable_name_note(const std::string& shown, const NameChanges& changes) {
    return std::string(kNamedNote) + shown + "\" (" + refusal_text(changes) + ")";
}

// A file's plan before anything is decided: every field but its input, options and track empty
// (all named, as the compiler asks of a designated initialiser).
PlannedConversion new_plan(InputFile input, const ConversionOptions& options,
                           std::optional<ImageTrack> track) {
    return {.input = std::move(input),
            .result = {},
            .output = std::nullopt,
            .options = options,
            .running = nullptr,
            .folder = nullptr,
            .track = track ? std::make_shared<const ImageTrack>(std::move(*track)) : nullptr,
            .destination = nullptr};
}

}  // namespace

NameSource name_source(const PlannedConversion& plan) {
    const std::string own =
        plan.track ? plan.track->stem : fs::path(plan.input.path).stem().string();
    return {plan.stem_from_tags.value_or(own), plan.track || plan.stem_from_tags.has_value(),
            *plan.destination};
}

void fail_entry(ConversionResult& result, FailedStep step, std::string reason) {
    result.status = ConversionStatus::failed;
    result.failed_step = step;
    result.reason = std::move(reason);
}

PlannedConversion plan_conversion(InputFile file, FormatType output_format,
                                  const std::optional<std::string>& output_dir,
                                  const ConversionOptions& options, BatchNames& names,
                                  std::optional<ImageTrack> track) {
    PlannedConversion plan = new_plan(std::move(file), options, std::move(track));
    const InputFile& input_file = plan.input;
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
        std::string place = subfolder;
        // A template's path replaces the input's subfolder and stem, also next to the input.
        if (options.name_template) {
            TemplatedName named = render_name_template(
                *options.name_template,
                name_values(*options.name_template, input_file.path, name_source(plan).stem,
                            plan.track ? &plan.track->fields : nullptr));
            place = std::move(named.subfolder);
            plan.stem_from_tags = std::move(named.stem);
        }
        const NameSource source = name_source(plan);
        NameChanges changes;
        const fs::path out_subfolder = output_subfolder(place, *destination, changes);
        fs::path folder = output_dir ? fs::path(*output_dir) / out_subfolder : input.parent_path();
        if (options.name_template && !output_dir) folder /= out_subfolder;
        if (folder.empty()) folder = ".";
        std::shared_ptr<const fs::path>& shared_folder = names.folders[folder];
        if (!shared_folder) shared_folder = std::make_shared<const fs::path>(folder);
        plan.folder = shared_folder;
        const bool ignores_case = destination->ignores_case;
        const bool creates = names.planning == Planning::conversion;
        const NameSearch search{names.chosen.get(), creates};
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
            if (!names.chosen->contains(name_key(folder / first.name, ignores_case))) {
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
        if (creates) {
            if (!place.empty()) create_subfolder(folder, out_subfolder, *destination);
            // A destination may refuse a name only when it is created: one that portable names
            // would change is tried now, so that what it refuses is learnt in list order.
            if (!destination->portable_names && !is_portable(candidate.path.filename().string()))
                try_free_name(folder, input, source, output_format, search, candidate);
        }
        names.chosen->insert(name_key(candidate.path, ignores_case));
        plan.planned_names = names.chosen;
        plan.output = candidate.path.string();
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
        fail_entry(result, FailedStep::output_file, failure.what());
    }
    return plan;
}

PlannedConversion failed_image_plan(const InputFile& input_file, FormatType output_format,
                                    const ConversionOptions& options, std::string reason) {
    PlannedConversion plan = new_plan(input_file, options, std::nullopt);
    ConversionResult& result = plan.result;
    const fs::path input(input_file.path);
    result.input_file = entry_name(input_file.subfolder, input);
    result.output_file = entry_name(input_file.subfolder,
                                    first_candidate_name(input.stem().string(), output_format));
    result.output_format = output_format;
    result.input_info = get_input_file_info(input_file);
    result.output_info =
        plan_output(container_of(input_file.path), result.input_info, output_format);
    fail_entry(result, FailedStep::conversion, std::move(reason));
    return plan;
}
