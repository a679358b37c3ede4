#pragma once

// What a target operation answers: the output written, or why not; and what the output could
// not hold of the source.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "codecs/fingerprint.h"
#include "codecs/signal_source.h"
#include "conversion_stopped.h"
#include "dsp/loudness_meter.h"
#include "targets/target_request.h"

struct TargetOutcome {
    std::optional<std::string> failure;  // why the output could not be written; none when it was
    std::vector<std::string> notes;      // what the output could not hold of the source
    // How many frames the target decoded itself, where it did; the driver's output check then
    // knows the length even when the source's header leaves it open.
    std::optional<long long> frames_decoded;
    // Where samples changed on their way (the notes say how): the depth of the samples written,
    // which is what verification can compare.
    std::optional<int> bits_written;
    // Why the target could not carry the source's cover itself, where it carries it (ffmpeg's
    // copy in a build without tags); none otherwise.
    std::optional<std::string> cover_failure;
    // The loudness of the samples written, where it was asked for and the target measured it.
    std::shared_ptr<const LoudnessMeter> loudness;
    // CD WAV: how many samples clipped in quantising to 16 bits.
    std::optional<long long> clipped;
    // The fingerprint of the source's samples as the target read them, where the request asked.
    std::optional<SampleFingerprint> source_print;
    // CD WAV, where the request asked for the source's print: the fingerprint of the samples
    // written, where each was within the quantiser's reach of the signal; none where one was not.
    std::optional<SampleFingerprint> written_print;
    // The MD5 signature the encoder stored in the output, where it stores one.
    std::optional<Md5Signature> output_signature;
};

inline TargetOutcome target_failure(std::string reason) {
    TargetOutcome outcome;
    outcome.failure = std::move(reason);
    return outcome;
}

// Runs a target's work and turns whatever it throws into a failure with that reason, so that a
// target answers every failure where it happened; a stop goes on to the driver as
// ConversionStopped.
template <typename Work>
TargetOutcome answer_target(Work&& work) {
    try {
        return work();
    } catch (const ConversionStopped&) {
        throw;
    } catch (const std::exception& failure) {
        return target_failure(failure.what());
    } catch (...) {
        return target_failure("unexpected error");
    }
}

// Moves every block of source into sink, reporting the frames done, and finishes the sink; the
// outcome holds the frame count, both loss notes and, when the request asks, the loudness of the
// samples written and the fingerprint of the samples read. Throws with the reason on any failure,
// or ConversionStopped when a stop is requested.
TargetOutcome pump_pcm(IntegerSource& source, PcmSink& sink, const TargetRequest& request);
