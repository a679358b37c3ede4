#pragma once

// What a target needs to convert one file: every target takes this one record.

#include <cstddef>
#include <string>

#include "engine/album_image.h"
#include "engine/formats.h"
#include "engine/run_control.h"
#include "engine/stream_info.h"

struct TargetRequest {
    FormatType format = FormatType::wav;
    std::string input_path;
    // The input's stream: for a track, the image's, from which its reader opens it.
    StreamInfo source;
    // A track of an album image: only its frames are converted, read through its reader.
    const ImageTrack* track = nullptr;
    std::string output_path;
    // Measure the loudness of the samples as they are written, for ReplayGain.
    bool measure_loudness = false;
    // Fingerprint the samples as they are read (for CD WAV, as they are written, each checked
    // against the signal), so that verification need not read the source again.
    bool fingerprint_source = false;
    // Bytes the tag step will write, which an output that can keep room for them (an M4A) keeps
    // free, so that writing them moves no audio.
    std::size_t tag_room = 0;
    // The stop, where to tell how far it is, and whether cores are spare.
    RunControl control;

    // What the output is made from: the input's stream, or a track's part of the image.
    StreamInfo converted_stream() const { return track_stream(source, track); }
    // The format's encoder level (FLAC 8, ALAC 2); 0 for a format without one.
    int level() const { return format_facts(format).compression.value_or(0); }
};
