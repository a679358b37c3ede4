#pragma once

// What a running conversion gets besides its files: the request to stop, and where to tell how
// far it is.

#include <functional>
#include <stop_token>

struct RunControl {
    std::stop_token stop;
    // Frames of the source done so far; called on the converting thread; may be empty.
    std::function<void(long long frames)> frames_done;
    // True when cores are free beside this conversion, so that it may read or decode ahead on
    // a thread of its own; false when every core already has a worker of the batch.
    bool spare_cores = true;

    void report(long long frames) const {
        if (frames_done) frames_done(frames);
    }
};
