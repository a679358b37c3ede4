#pragma once

// What a running conversion gets besides its files: the request to stop, and where to tell how
// far it is.

#include <cstddef>
#include <functional>
#include <stop_token>

struct RunControl {
    std::stop_token stop;
    // Frames of the source done so far; called on the converting thread; may be empty.
    std::function<void(long long frames)> frames_done;
    // True when cores are free beside this conversion, so that it may read or decode ahead on
    // a thread of its own; false when every core already has a worker of the batch.
    bool spare_cores = true;
    // Measure the loudness of the samples as they are written, for ReplayGain.
    bool measure_loudness = false;
    // Fingerprint the samples as they are read (for CD WAV, as they are written, each checked
    // against the signal), so that verification need not read the source again.
    bool hash_source = false;
    // Bytes the tag step will write, which an output that can keep room for them (an M4A) keeps
    // free, so that writing them moves no audio.
    std::size_t tag_room = 0;

    void report(long long frames) const {
        if (frames_done) frames_done(frames);
    }
};
