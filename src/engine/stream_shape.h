#pragma once

// What a sound file's own header says of its stream: read without decoding, for WAV and FLAC
// in-process, for M4A with the stream probe. The driver compares an output's shape with its
// source's before it reports success.

#include <optional>
#include <string>

#include "common/result.h"

struct StreamShape {
    int channels = 0;
    int sample_rate = 0;
    std::optional<long long> frames;  // none when the header leaves the length open
};

// The shape of a .wav, .flac or .m4a file, by its lower-cased extension. Fails with the reason
// when the header cannot be read or promises more audio than the file holds.
Result<StreamShape> read_stream_shape(const std::string& path);

// Why an output of `actual` shape does not hold the `expected` channels, rate and frames
// (frames within `tolerance`); none when it does. An output without audio never passes.
std::optional<std::string> compare_stream_shapes(const StreamShape& expected,
                                                 const StreamShape& actual, long long tolerance);
