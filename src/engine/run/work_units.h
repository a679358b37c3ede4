#pragma once

// How a batch is shared among its workers: what each takes at a time, and how much of the batch
// each file is.

#include <cstddef>
#include <vector>

#include "engine/batch.h"

// The frames a file's conversion reads: a track's part of its image, else the whole file's
// where the header gives it; 0 when unknown.
long long frames_of(const PlannedConversion& file);

// A file's share of the batch: its length in seconds where the header gives it; skipped files
// take no time.
double weight_of(const PlannedConversion& file);

// What one worker takes at a time: a file, or all tracks of one album image, which share one
// reading of it.
struct WorkUnit {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The plan's files in order, an image's tracks in one unit.
std::vector<WorkUnit> work_units(const std::vector<PlannedConversion>& plan);
