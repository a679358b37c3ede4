#pragma once

// The workers of a batch: each takes the next file, or all tracks of one album image, converts
// it and records it; the thread that called run_batch hands results on in list order.

#include <functional>
#include <stop_token>
#include <vector>

#include "engine/batch.h"

// A way into a batch for tests: called on the converting thread after each report of how far a
// file is, so that a test can hold a conversion in the middle.
struct BatchHooks {
    std::function<void(int index, long long frames)> frames_done;
};

// run_batch with the hooks.
RunCounts run_batch(std::vector<PlannedConversion> plan, int jobs, std::stop_token stop,
                    const BatchCallbacks& callbacks, const BatchHooks& hooks);
