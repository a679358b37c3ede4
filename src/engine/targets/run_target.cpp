#include "targets/run_target.h"

#include "targets/alac_target.h"
#include "targets/cd_wav_target.h"
#include "targets/flac_target.h"
#include "targets/wav_target.h"

TargetOutcome run_target(FormatType format, const std::string& input_path, const StreamInfo& source,
                         const std::string& output_path, const RunControl& control,
                         const ImagePart* part) {
    const std::optional<int> level = format_facts(format).compression;
    switch (format) {
        case FormatType::wav:
            return convert_to_wav(input_path, source, output_path, control, part);
        case FormatType::flac:
            return convert_to_flac(input_path, source, output_path, *level, control, part);
        case FormatType::alac:
            return convert_to_alac(input_path, source, output_path, *level, control, part);
        case FormatType::cd_wav:
            return convert_to_cd_wav(input_path, source, output_path, control, part);
    }
    return target_failure("no target for this format");
}

std::optional<std::uintmax_t> known_output_size(FormatType format, const StreamInfo& source) {
    switch (format) {
        case FormatType::wav:
            return wav_sample_bytes(source);
        case FormatType::cd_wav:
            return cd_wav_sample_bytes(source);
        case FormatType::flac:
        case FormatType::alac:
            break;
    }
    return std::nullopt;
}
