#include "engine/inspection.h"

#include <cstdio>

#include "availability.h"
#include "cd_format.h"
#include "codecs/channel_layout.h"
#include "common/text_util.h"
#include "inputs/flac_stream_info.h"
#include "inputs/library_wav_stream.h"
#include "inputs/mp4_stream_info.h"
#include "inputs/wav_depth.h"
#include "inputs/wav_header.h"

namespace {

constexpr int kWavePcm = 1;
constexpr int kWaveFloat = 3;

Result<StreamInfo> wav_stream(const std::string& path) {
    const Result<WavHeader> header = read_wav_header(path);
    // A RIFF file whose header our reader cannot take is damaged.
    if (!header.ok() && header.reason() != kNotRiffWave)
        return Result<StreamInfo>::failure(header.reason());
    const bool plain =
        header.ok() && (header->format_tag == kWavePcm || header->format_tag == kWaveFloat);
    if (!plain) {
        // Wave64, ADPCM, A-law, MP3 and the like: their frames are not the data chunk's bytes.
        Result<StreamInfo> coded = read_library_wav_stream(path, header.ok() ? &*header : nullptr);
        if (coded.ok()) return coded;
        // Neither library reads it: not a WAV at all, or an encoding no decoder here knows.
        if (!header.ok()) return Result<StreamInfo>::failure(header.reason());
        char tag[8];
        std::snprintf(tag, sizeof tag, "0x%04X", header->format_tag);
        return Result<StreamInfo>::failure("no decoder here reads its audio (WAV format tag " +
                                           std::string(tag) + ")");
    }
    // Plain integer or float samples: read by our reader, which sees a data chunk cut short.
    return StreamInfo{.container = Container::wav,
                      .codec = header->format_tag == kWavePcm ? Codec::pcm : Codec::pcm_float,
                      .sample_rate = header->sample_rate,
                      .channels = header->channels,
                      .bit_depth = header->bits_per_sample,
                      .frames = header->frames,
                      .channel_mask = header->channel_mask,
                      .damage = header->damage};
}

Result<StreamInfo> flac_stream(const std::string& path) {
    const Result<FlacStreamInfo> info = read_flac_stream_info(path);
    if (!info.ok()) return Result<StreamInfo>::failure(info.reason());
    std::optional<long long> frames;
    if (info->total_samples > 0) frames = info->total_samples;
    return StreamInfo{.container = Container::flac,
                      .codec = Codec::flac,
                      .sample_rate = info->sample_rate,
                      .channels = info->channels,
                      .bit_depth = info->bits_per_sample,
                      .frames = frames,
                      .channel_mask = info->channel_mask,
                      .damage = std::nullopt};
}

}  // namespace

Result<StreamInfo> inspect_stream(const std::string& path, Container container) {
    Result<StreamInfo> stream = container == Container::wav    ? wav_stream(path)
                                : container == Container::flac ? flac_stream(path)
                                                               : read_mp4_stream_info(path);
    if (stream.ok() && (stream->channels <= 0 || stream->sample_rate <= 0))
        return Result<StreamInfo>::failure("the header names no channels or no sample rate");
    // ALAC defines one layout per channel count; beyond stereo it is named, so that it travels.
    if (stream.ok() && stream->codec == Codec::alac && stream->channels > 2) {
        StreamInfo alac = stream.take();
        alac.channel_mask = alac_channel_mask(alac.channels);
        return alac;
    }
    return stream;
}

Result<StreamInfo> inspect_stream(const std::string& path) {
    const std::optional<Container> container = container_of(path);
    if (!container) return Result<StreamInfo>::failure("not a WAV, FLAC or M4A file");
    return inspect_stream(path, *container);
}

std::optional<FormatType> get_file_format_type(const std::string& path,
                                               const Result<StreamInfo>& stream) {
    const std::optional<Container> container = container_of(path);
    // Without libsndfile there is no in-process CD WAV path, so no WAV counts as one.
    if (container == Container::wav)
        return SNDFILE_AVAILABLE && stream.ok() && is_cd_format_wav(*stream) ? FormatType::cd_wav
                                                                             : FormatType::wav;
    if (container == Container::flac) return FormatType::flac;
    if (container == Container::mp4 && stream.ok() && stream->codec == Codec::alac)
        return FormatType::alac;
    return std::nullopt;
}

bool is_cd_format_wav(const StreamInfo& stream) {
    return stream.container == Container::wav && stream.sample_rate == kCdRate &&
           stream.codec == Codec::pcm && wav_stored_depth(stream) == kCdBits;
}

InputInfo get_input_file_info(const InputFile& input) {
    const std::string ext = lower_extension(input.path);
    InputInfo info;
    info.format = container_of(input.path) == Container::mp4
                      ? "ALAC"
                      : to_upper(ext.empty() ? ext : ext.substr(1));
    if (!input.stream.ok()) return info;
    const StreamInfo& stream = *input.stream;
    info.sample_rate = stream.sample_rate;
    if (stream.container == Container::wav) {
        info.bit_depth = SNDFILE_AVAILABLE && !stream.ffmpeg_decodes ? wav_stored_depth(stream)
                                                                     : wav_probe_depth(stream);
    } else if (stream.bit_depth > 0 && !(SNDFILE_AVAILABLE && stream.container == Container::flac &&
                                         stream.bit_depth == 8)) {
        // libsndfile names an 8-bit FLAC's samples PCM_S8, a depth the log does not show; FLAC
        // of the depths it does not open (32 bits) is the probe's, as stored.
        info.bit_depth = stream.bit_depth;
    }
    return info;
}
