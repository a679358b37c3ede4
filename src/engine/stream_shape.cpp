/*
 * Reads the channels, rate and length of a sound file through the reader that suits its extension,
 * and checks one such shape against another. Reader failures are passed on with their own reason,
 * so a caller sees why a header was refused. The comparison answers with the first difference it
 * finds, worded for the user.
 */
#include "stream_shape.h"

#include <cstdlib>

#include "common/text_util.h"

#include "flac_stream_info.h"
#include "engine/inspection.h"
#include "wav_header.h"

Result<StreamShape> read_stream_shape(const std::string& path) {
    const std::string ext = lower_extension(path);
    if (ext == ".wav") {
        const Result<WavHeader> header = read_wav_header(path);
        if (!header.ok()) return Result<StreamShape>::failure(header.reason());
        return StreamShape{header->channels, header->sample_rate, header->frames};
    }
    if (ext == ".flac") {
        const Result<FlacStreamInfo> info = read_flac_stream_info(path);
        if (!info.ok()) return Result<StreamShape>::failure(info.reason());
        std::optional<long long> frames;
        // A total of 0 in FLAC's stream info means the length is unknown, so it becomes none and
        // not a length of zero.
        if (info->total_samples > 0) frames = info->total_samples;
        return StreamShape{info->channels, info->sample_rate, frames};
    }
    if (ext == ".m4a") {
        const std::optional<AudioInfo> probe = get_audio_info_ffprobe(path);
        const std::optional<int> channels =
            probe ? parse_whole_number(probe->channels) : std::nullopt;
        const std::optional<int> rate =
            probe ? parse_whole_number(probe->sample_rate) : std::nullopt;
        // Without a probe both numbers are empty, so this return also guards the use of probe
        // below.
        if (!channels || !rate) return Result<StreamShape>::failure("ffprobe cannot read the file");
        return StreamShape{*channels, *rate, probe->frames};
    }
    return Result<StreamShape>::failure("not a WAV, FLAC or M4A file");
}

std::optional<std::string> compare_stream_shapes(const StreamShape& expected,
                                                 const StreamShape& actual, long long tolerance) {
    if (actual.channels != expected.channels)
        return "the output has " + std::to_string(actual.channels) + " channels instead of " +
               std::to_string(expected.channels);
    // An output whose header gives no length is treated like an empty one; after this line
    // actual.frames can be dereferenced.
    if (!actual.frames || *actual.frames == 0) return "the output holds no audio";
    if (actual.sample_rate != expected.sample_rate)
        return "the output's rate is " + std::to_string(actual.sample_rate) + " Hz instead of " +
               std::to_string(expected.sample_rate) + " Hz";
    // A source of unknown length skips this check. With a tolerance of 2, 1002 frames pass for an
    // expected 1000 and 1003 do not.
    if (expected.frames && std::llabs(*actual.frames - *expected.frames) > tolerance)
        return "the output holds " + std::to_string(*actual.frames) + " frames instead of " +
               std::to_string(*expected.frames);
    return std::nullopt;
}
