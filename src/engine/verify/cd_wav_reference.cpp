/*
 * Rebuilds the signal a CD WAV output is compared with, cutting an image to the track's range
 * before the rate conversion, so neighbouring tracks stay out of it.
 */
#include "verify/cd_wav_reference.h"

#include "cue/image_parts.h"
#include "dsp/cd_rate_signal.h"

CdReference open_cd_reference(const TargetRequest& request) {
    const ImageTrack* track = request.track;
    std::unique_ptr<CdRateSignal> signal =
        track ? std::make_unique<CdRateSignal>(
                    part_of(
                        open_cd_signal_source(request.input_path, request.source, request.control),
                        track->range),
                    resampler_threads(request.control))
              : std::make_unique<CdRateSignal>(request.input_path, request.source, request.control);
    // Read before the move below, which leaves the pointer null.
    const bool dithered = signal->dithered();
    return {std::move(signal), dithered};
}
