#pragma once

// One planned file's conversion, on whichever worker takes it: its tags, its target, the check of
// what was written, its verification, and the final name.

#include <filesystem>
#include <functional>

#include "engine/batch.h"
#include "engine/run_control.h"
#include "tags/tag_transfer.h"

// A way into a conversion for tests: called with the output's path once it is written, before it
// is verified, so that a test can damage it.
struct ConversionHooks {
    std::function<void(const std::filesystem::path& output)> before_verification;
};

// Reserves the planned name (the next free one where another program took it meanwhile), reads
// the tags, converts into the temporary file, checks it, writes the tags,
// verifies it when asked and gives it its final name; a failure or a stop removes it. Never
// throws.
void convert_and_commit(PlannedConversion& planned, const RunControl& control,
                        const ConversionHooks& hooks = {});

// convert_and_commit in two halves, for an output that waits for its album. The first converts,
// checks, tags and verifies, leaving the whole output under its temporary name, and answers whether
// it is there; otherwise the result says why and nothing is left. Never throws.
bool convert_and_hold(PlannedConversion& planned, const RunControl& control,
                      const ConversionHooks& hooks = {});
// The second gives a held output its final name: the result is then OK, or failed with the
// reason and nothing left. Never throws.
void commit_held_output(PlannedConversion& planned);

// The input's tags as this file's output is to get them (a track's with its sheet's fields), read
// once.
CarriedTags carried_tags(const PlannedConversion& plan);

// Held: converted whole and waiting under its temporary name.
inline bool is_held(const PlannedConversion& file) {
    return file.output && file.result.status == ConversionStatus::pending;
}
