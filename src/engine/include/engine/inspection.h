#pragma once

// What a file is, read from its header in-process once, when it is accepted.

#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "engine/formats.h"
#include "engine/stream_info.h"

// The stream facts of a .wav, .flac or .m4a file (by its lower-cased extension), read from the
// header without decoding: WAV chunks and FLAC's STREAMINFO by our own readers, MP4 boxes by the
// tag library (by ffprobe in a build without it). Fails with the reason when the header cannot
// be read or promises more audio than the file holds.
Result<StreamInfo> inspect_stream(const std::string& path);
// The same for a file of a known container, whatever its name (an output under its temporary
// name, say).
Result<StreamInfo> inspect_stream(const std::string& path, Container container);

// What an album image's cue sheet cuts it into, as read once (album_image.h).
struct ImageSplit;

// An input as the driver takes it: its path and what inspection found.
struct InputFile {
    std::string path;
    Result<StreamInfo> stream;  // a damaged FLAC is accepted; its conversion fails with this reason
    // Where it lies below the folder it was found in ("Artist/Album"); empty for a file given
    // itself or found in the folder's own entries. An output folder keeps this path.
    std::string subfolder = {};
    // Its cue sheet where it was read already (the window reads it to show an image's tracks),
    // so that splitting the image cuts it by that reading; none when it is yet to be read.
    std::shared_ptr<const ImageSplit> split = nullptr;
};

// The kind of an input for the list: "wav" or "cd_wav" for .wav, "flac" for every .flac (a
// damaged one too), "alac" for an .m4a that holds ALAC; none for anything else.
std::optional<FormatType> get_file_format_type(const std::string& path,
                                               const Result<StreamInfo>& stream);

// True for a WAV whose header says 44100 Hz and 16-bit integer PCM, also when its data chunk is
// cut (its damage).
bool is_cd_format_wav(const StreamInfo& stream);

// What the log shows of an input.
struct InputInfo {
    std::string format;  // "WAV", "FLAC", "ALAC" (every .m4a), or the upper-cased extension
    std::optional<int> sample_rate;
    std::optional<int> bit_depth;
};

// The label from the extension; rate and depth from the stream where inspection read them. With
// libsndfile, WAV depths are those it names (16, 24 and 32 for PCM, 32 for float; 8-bit and
// other encodings have none) and an 8-bit FLAC has none; without it, and for a WAV that ffprobe
// described, they are ffprobe's. FLAC and ALAC otherwise give theirs as stored.
InputInfo get_input_file_info(const InputFile& input);
