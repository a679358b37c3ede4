#include "verify/cd_wav_reference.h"

#include "dsp/cd_rate_signal.h"

CdReference open_cd_reference(const std::string& input_path, const StreamInfo& source,
                              const RunControl& control, const ImagePart* part) {
    std::unique_ptr<CdRateSignal> signal =
        part ? std::make_unique<CdRateSignal>(
                   part_of(open_cd_signal_source(input_path, part->stream, control), part->range))
             : std::make_unique<CdRateSignal>(input_path, source, control);
    const bool dithered = signal->dithered();
    return {std::move(signal), dithered};
}
