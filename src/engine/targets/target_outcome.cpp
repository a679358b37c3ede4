/*
 * Drives a conversion by pulling blocks of integer samples from the source and pushing them into
 * the sink until an empty block ends the signal. The optional loudness meter and fingerprinter see
 * the same blocks, and their results are gathered after the sink is finished.
 */
#include "targets/target_outcome.h"

#include <algorithm>

TargetOutcome pump_pcm(IntegerSource& source, PcmSink& sink, const TargetRequest& request) {
    const RunControl& control = request.control;
    const auto channels = static_cast<long long>(source.format().channels);
    long long frames = 0;
    std::shared_ptr<LoudnessMeter> meter;
    if (request.measure_loudness) meter = std::make_shared<LoudnessMeter>(source.format());
    std::optional<SampleFingerprinter> hash;
    if (request.fingerprint_source) hash.emplace(source.format().bits);
    for (;;) {
        if (control.stop.stop_requested()) throw_stopped();
        const std::span<const std::int32_t> block = source.next_block();
        if (block.empty()) break;
        sink.write_packed(block, source.packed_block());
        if (meter) meter->add(block);
        if (hash) hash->add(block);
        // The block's size counts samples: 4096 of them in stereo are 2048 frames.
        frames += static_cast<long long>(block.size()) / channels;
        control.report(frames);
    }
    sink.finish();
    TargetOutcome outcome;
    outcome.frames_decoded = frames;
    outcome.loudness = std::move(meter);
    if (hash) outcome.source_print = hash->fingerprint();
    outcome.output_signature = sink.signature();
    // Asked only after the last block, since a source may count its changes while it reads.
    for (const auto& note : {source.loss_note(), sink.loss_note()}) {
        if (!note) continue;
        outcome.notes.push_back(note->text);
        // The smallest depth wins: notes of 24 and 16 bits leave 16. Without notes the field stays
        // empty.
        outcome.bits_written = std::min(outcome.bits_written.value_or(32), note->bits_written);
    }
    return outcome;
}
