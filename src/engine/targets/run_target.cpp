/*
 * Sends a conversion to the function that writes the requested format, and tells beforehand how
 * many bytes of samples the output will hold where that follows from the source alone. Neither
 * function keeps any state.
 */
#include "targets/run_target.h"

#include "targets/alac_target.h"
#include "targets/cd_wav_target.h"
#include "targets/flac_target.h"
#include "targets/wav_target.h"

TargetOutcome run_target(const TargetRequest& request) {
    switch (request.format) {
        case FormatType::wav:
            return convert_to_wav(request);
        case FormatType::flac:
            return convert_to_flac(request);
        case FormatType::alac:
            return convert_to_alac(request);
        case FormatType::cd_wav:
            return convert_to_cd_wav(request);
    }
    // A value that matches no case is answered as a failed outcome, not thrown.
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
            // A compressed size depends on the audio itself, so nothing is promised before
            // encoding.
            break;
    }
    return std::nullopt;
}
