#include "targets/target_outcome.h"

#include <stdexcept>

void throw_stopped() {
    throw std::runtime_error("the conversion was stopped");
}

TargetOutcome pump_pcm(PcmSource& source, PcmSink& sink, const RunControl& control) {
    const auto channels = static_cast<long long>(source.format().channels);
    long long frames = 0;
    for (;;) {
        if (control.stop.stop_requested()) throw_stopped();
        const std::span<const std::int32_t> block = source.next_block();
        if (block.empty()) break;
        sink.write(block);
        frames += static_cast<long long>(block.size()) / channels;
        control.report(frames);
    }
    sink.finish();
    TargetOutcome outcome;
    outcome.frames_decoded = frames;
    for (const auto& note : {source.loss_note(), sink.loss_note()})
        if (note) outcome.notes.push_back(*note);
    return outcome;
}
