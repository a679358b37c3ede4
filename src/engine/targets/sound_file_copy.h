#pragma once

// Frame-by-frame copies between WAV and FLAC files inside the process. Built only with
// libsndfile.

#include <optional>
#include <stop_token>
#include <string>

// How samples travel from the input to the output: libsndfile's full-scale 32-bit integers
// (exact for every integer encoding) or its normalised 32-bit floats.
enum class SampleKind { int32, float32 };

struct SoundCopyPlan {
    int format = 0;  // libsndfile major format | subtype of the output
    SampleKind kind = SampleKind::int32;
    std::optional<double> compression;  // libsndfile's compression level, 0.0 to 1.0
};

// Writes every frame of input into a new file at output with the input's sample rate and channel
// count, in blocks, so memory does not grow with the length of the file. False when a file cannot
// be opened, a read or write fails, fewer frames arrive than the header promised, or stop is
// requested.
bool copy_sound_file(const std::string& input, const std::string& output, const SoundCopyPlan& plan,
                     std::stop_token stop);
