/*
 * Converts one input to a CD WAV in a single pass: a signal already at the CD rate is pulled block
 * by block, quantised to 16 bits and written. The loudness meter and the check of written samples
 * are optional and see the same blocks as the writer, so nothing is read twice. The outcome is put
 * together after the last block, when the counts of frames and clipped samples are final.
 */
#include "targets/cd_wav_target.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "availability.h"
#include "cd_format.h"
#include "codecs/sndfile/sound_file.h"
#include "common/text_util.h"
#include "cue/image_parts.h"
#include "dsp/cd_rate_signal.h"
#include "dsp/pcm16_quantizer.h"
#include "dsp/written_samples_check.h"

namespace {

// "1204 samples clipped (peak +0.83 dBFS before clipping)"
std::string clipping_note(const Pcm16Quantizer& quantizer) {
    // A peak at full scale (or a hair below it) reads +0.00, never -0.00.
    double level = std::round(20.0 * std::log10(quantizer.peak()) * 100.0) / 100.0;
    // Negative zero compares equal to 0.0, so this assignment changes only the sign. A peak of
    // 0.9999 is about -0.0009 dB, which rounds to -0.0 and would print as -0.00.
    if (level == 0.0) level = 0.0;
    char peak[32];
    std::snprintf(peak, sizeof peak, "%+.2f", level);
    return counted(quantizer.clipped(), "sample") + " clipped (peak " + peak +
           " dBFS before clipping)";
}

// Streams the signal at 44100 Hz through the quantiser into the writer, block by block.
TargetOutcome stream_to_cd_wav(CdRateSignal& signal, std::optional<long long> frames,
                               const TargetRequest& request) {
    const RunControl& control = request.control;
    Pcm16Quantizer quantizer(signal.dithered());
    std::optional<WrittenSamplesCheck> check;
    if (request.fingerprint_source) check.emplace(signal.dithered());
    // The writer needs the expected length up front, since the kind of header is chosen before any
    // sample is written.
    WavWriter writer(request.output_path, SF_FORMAT_PCM_16, signal.format(), frames);
    std::shared_ptr<LoudnessMeter> meter;
    if (request.measure_loudness) {
        PcmFormat written = signal.format();
        // The meter is fed the output's samples, so its format must carry the output's rate.
        written.sample_rate = kCdRate;
        meter = std::make_shared<LoudnessMeter>(written);
    }
    for (;;) {
        // Checked before each block, so a stop waits for one block at most; the throw skips
        // finish() and no outcome is returned.
        if (control.stop.stop_requested()) throw_stopped();
        const std::span<const float> block = signal.next_block();
        // An empty block marks the end of the signal.
        if (block.empty()) break;
        // Progress is counted in source frames, not in frames at 44100 Hz, so it can be set
        // against the source's length.
        control.report(signal.source_frames());
        const std::span<const std::int16_t> samples = quantizer.quantize(block);
        writer.write(samples);
        // What is measured is what was written: dithered and quantised.
        if (meter) meter->add(samples);
        if (check) check->add(block, samples);
    }
    writer.finish();
    TargetOutcome outcome;
    outcome.frames_decoded = signal.source_frames();
    outcome.loudness = std::move(meter);
    outcome.clipped = quantizer.clipped();
    if (check) outcome.written_print = check->print();
    if (quantizer.clipped() > 0) outcome.notes.push_back(clipping_note(quantizer));
    return outcome;
}

}  // namespace

TargetOutcome convert_to_cd_wav(const TargetRequest& request) {
    if (!ARRAYS_AVAILABLE) return target_failure("this build has no numeric arrays");
    return answer_target([&] {
        // A track takes its range from the shared image, which gets a callback for opening the
        // decoder; a file of its own is opened directly by its path.
        const ImageTrack* track = request.track;
        const std::unique_ptr<CdRateSignal> opened =
            track ? std::make_unique<CdRateSignal>(
                        track->image->float_part(track->range,
                                                 [&] {
                                                     return open_cd_signal_source(
                                                         request.input_path, request.source,
                                                         request.control);
                                                 }),
                        resampler_threads(request.control))
                  : std::make_unique<CdRateSignal>(request.input_path, request.source,
                                                   request.control);
        CdRateSignal& signal = *opened;
        // The length at 44100 Hz decides whether the output is RF64.
        const StreamInfo source = request.converted_stream();
        // Cutting off the fraction and adding one gives an estimate that is never below the
        // rounded length: 480001 frames at 48000 Hz make 441000.9, so 441001. An unknown length
        // stays none.
        std::optional<long long> frames;
        if (source.frames)
            frames = static_cast<long long>(static_cast<double>(*source.frames) * kCdRate /
                                            source.sample_rate) +
                     1;
        return stream_to_cd_wav(signal, frames, request);
    });
}
