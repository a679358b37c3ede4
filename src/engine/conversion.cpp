#include "engine/conversion.h"

#include <exception>
#include <filesystem>
#include <functional>

#include "engine/inspection.h"
#include "engine/output_naming.h"
#include "engine/targets/alac_target.h"
#include "engine/targets/cd_wav_target.h"
#include "engine/targets/flac_target.h"
#include "engine/targets/wav_target.h"

namespace fs = std::filesystem;

namespace {

using Target = std::function<bool(const std::string&, const std::string&, std::stop_token)>;

// The target operation of a format name; empty for a name outside the four.
Target target_for(const FormatType& format) {
    if (format == "wav") return convert_to_wav;
    if (format == "cd_wav") return convert_to_cd_wav;
    if (format == "flac")
        return [](const std::string& in, const std::string& out, std::stop_token stop) {
            return convert_to_flac(in, out, 8, std::move(stop));
        };
    if (format == "alac")
        return [](const std::string& in, const std::string& out, std::stop_token stop) {
            return convert_to_alac(in, out, 2, std::move(stop));
        };
    return {};
}

bool is_same_container(const std::string& ext, const FormatType& format) {
    return (ext == ".wav" && format == "wav") || (ext == ".flac" && format == "flac") ||
           (ext == ".m4a" && format == "alac");
}

OutputInfo plan_output(const std::string& ext, const InputInfo& input, const FormatType& format) {
    OutputInfo info;
    if (format == "flac") info.compression = 8;
    if (format == "alac") info.compression = 2;
    // Every ALAC source deeper than 16 bits becomes a float WAV (see the WAV target).
    if (format == "wav" && ext == ".m4a" && input.bit_depth && *input.bit_depth > 16)
        info.bit_depth_note =
            std::to_string(*input.bit_depth) + "bit \u2192 32bit float (compatibility)";
    if (format == "cd_wav") {
        info.sample_rate = 44100;
        info.bit_depth = 16;
        if (input.sample_rate && *input.sample_rate != 44100) info.resampling = "soxr_vhq";
        if (input.bit_depth && *input.bit_depth > 16) info.dithering = "TPDF";
    }
    return info;
}

// Reserves the free name exclusively; when another file took it meanwhile, the search goes on.
fs::path reserve_free_output(const fs::path& folder, const fs::path& input,
                             const FormatType& format, OutputCandidate candidate) {
    while (!reserve_output_path(candidate.path))
        candidate = find_free_output_path(folder, input, format, candidate.number + 1);
    return candidate.path;
}

void run_target(const Target& target, const std::string& input_path, const fs::path& output,
                std::stop_token stop, ConversionResult& result) {
    try {
        result.success = target(input_path, output.string(), std::move(stop));
        if (!result.success) result.error = "Conversion failed";
    } catch (const std::exception& failure) {
        result.success = false;
        result.error = failure.what();
    }
    // The name was free before this conversion, so what is there now is only our own output.
    if (!result.success) {
        std::error_code ignored;
        fs::remove(output, ignored);
    }
}

}  // namespace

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
        if (folder.empty()) folder = ".";
        OutputCandidate candidate = find_free_output_path(folder, input, output_format);
        result.output_file = candidate.path.filename().string();

        if (is_same_container(ext, output_format)) {
            result.skipped = true;
            result.reason = "Same format";
            return result;
        }
        if (output_format == "cd_wav" && ext == ".wav" && result.input_info.sample_rate == 44100 &&
            result.input_info.bit_depth == 16) {
            result.skipped = true;
            result.reason = "Already CD format";
            return result;
        }
        result.output_info = plan_output(ext, result.input_info, output_format);

        const Target target = target_for(output_format);
        if (!target) {
            result.error = "Unknown format";
            return result;
        }
        const fs::path output = reserve_free_output(folder, input, output_format, candidate);
        result.output_file = output.filename().string();
        run_target(target, input_path, output, std::move(stop), result);
    } catch (const std::exception& failure) {
        result.success = false;
        result.error = failure.what();
    } catch (...) {
        result.success = false;
        result.error = "Unexpected error";
    }
    return result;
}
