#pragma once

// What a file's conversion keeps of it from its start until its result is handed on: made when
// the conversion starts, so that a file waiting its turn carries none of it.

#include <optional>

#include "dsp/loudness_meter.h"
#include "engine/batch.h"
#include "plan/pending_output.h"

struct ConversionInProgress {
    // The output's reservation: its hidden temporary file, locked, which the conversion writes
    // and renames to the final name once it is whole.
    PendingOutput pending;
    // What the output must hold when it is read back, once it is written and flushed.
    std::optional<StreamInfo> expected_output = std::nullopt;
    // With ReplayGain, once the conversion has read the input's tags: the album they name, which
    // with the output folder makes the file's album.
    std::optional<AlbumTag> album_tag = std::nullopt;
    // With ReplayGain: what the album's values need of the written samples' loudness, kept
    // until they are known.
    std::optional<TrackLoudness> loudness = std::nullopt;
};
