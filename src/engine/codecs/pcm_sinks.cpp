#include "codecs/pcm_sinks.h"

#include <stdexcept>

#include "availability.h"
#include "codecs/channel_layout.h"
#include "codecs/ffmpeg_depth_note.h"
#include "codecs/ffmpeg_encoder.h"
#include "codecs/ffmpeg_sample_source.h"

#if PELDORA_HAVE_SNDFILE
#include "codecs/flac_encoder.h"
#include "codecs/sound_file.h"
#endif

namespace {

// What ffmpeg's FLAC and ALAC encoders lose in a build that has no other encoder: the note of
// ffmpeg_depth_note, judged from the source's header.
std::optional<LossNote> ffmpeg_depth_loss(const StreamInfo& source) {
    const std::optional<std::string> note = ffmpeg_depth_note(source);
    if (!note) return std::nullopt;
    return LossNote{*note, 24};
}

// ffmpeg writes into WAV and FLAC the mask of the layout the samples are declared with: the one
// it gives the source file itself, so the output keeps the mask it had when ffmpeg read the file.
std::optional<std::string> declared_layout(const std::string& source_path,
                                           const StreamInfo& source) {
    return ffmpeg_layout_of(ffmpeg_channel_mask(source_path, source), source.channels);
}

std::unique_ptr<PcmSink> ffmpeg_wav_sink(const std::string& path, const PcmFormat& format,
                                         WavSamples samples, const std::string& source_path,
                                         const StreamInfo& source, const std::stop_token& stop) {
    const char* codec = samples == WavSamples::int16   ? "pcm_s16le"
                        : samples == WavSamples::int24 ? "pcm_s24le"
                        : samples == WavSamples::int32 ? "pcm_s32le"
                                                       : "pcm_f32le";
    // -bitexact keeps ffmpeg's own name out, so the output carries exactly the tags written
    // afterwards.
    const FfmpegEncoding encoding{.codec = {"-c:a", codec, "-bitexact"},
                                  .muxer = "wav",
                                  .layout = declared_layout(source_path, source)};
    return open_ffmpeg_encoder(path, format, encoding, stop);
}

}  // namespace

WavSamples flac_wav_samples(int bits) {
    if (!SNDFILE_AVAILABLE) return WavSamples::float32;
    return bits == 16 ? WavSamples::int16 : bits > 24 ? WavSamples::int32 : WavSamples::int24;
}

#if PELDORA_HAVE_SNDFILE

std::unique_ptr<PcmSink> open_wav_sink(const std::string& path, const PcmFormat& format,
                                       WavSamples samples, const std::string& source_path,
                                       const StreamInfo& source, const std::stop_token& stop) {
    if (source.container == Container::mp4)
        return ffmpeg_wav_sink(path, format, samples, source_path, source, stop);
    const int subtype = samples == WavSamples::int16   ? SF_FORMAT_PCM_16
                        : samples == WavSamples::int24 ? SF_FORMAT_PCM_24
                        : samples == WavSamples::int32 ? SF_FORMAT_PCM_32
                                                       : SF_FORMAT_FLOAT;
    return std::make_unique<SoundWriter>(path, SF_FORMAT_WAV | subtype, format.sample_rate,
                                         format.channels);
}

std::unique_ptr<PcmSink> open_flac_sink(const std::string& path, const PcmFormat& format,
                                        int compression_level, const std::string&,
                                        const StreamInfo&, const std::stop_token&) {
    return open_flac_encoder(path, format, compression_level);
}

#else

std::unique_ptr<PcmSink> open_wav_sink(const std::string& path, const PcmFormat& format,
                                       WavSamples samples, const std::string& source_path,
                                       const StreamInfo& source, const std::stop_token& stop) {
    return ffmpeg_wav_sink(path, format, samples, source_path, source, stop);
}

std::unique_ptr<PcmSink> open_flac_sink(const std::string& path, const PcmFormat& format,
                                        int compression_level, const std::string& source_path,
                                        const StreamInfo& source, const std::stop_token& stop) {
    const FfmpegEncoding encoding{
        .codec = {"-c:a", "flac", "-compression_level", std::to_string(compression_level)},
        .muxer = "flac",
        .layout = declared_layout(source_path, source),
        .known_loss = ffmpeg_depth_loss(source)};
    return open_ffmpeg_encoder(path, format, encoding, stop);
}

#endif

std::unique_ptr<PcmSink> open_alac_sink(const std::string& path, const PcmFormat& format,
                                        int compression_level, const std::string& source_path,
                                        const StreamInfo& source, const std::stop_token& stop) {
    // The channel map names the ALAC layout for the count without moving a channel, so the
    // encoder has nothing to remix.
    const std::optional<std::string> layout = alac_layout_name(format.channels);
    if (!layout)
        throw std::runtime_error(SNDFILE_AVAILABLE ? "ALAC holds at most 8 channels"
                                                   : "cannot read the channel count of the source");
    FfmpegEncoding encoding{.codec = {"-c:a", "alac", "-compression_level",
                                      std::to_string(compression_level), "-movflags", "+faststart"},
                            .muxer = "ipod",
                            .layout = layout};
    if (!TAGGER_AVAILABLE) {
        // The source's embedded picture, copied unchanged as the attached picture.
        encoding.extra_inputs.push_back(source_path);
        encoding.codec.insert(encoding.codec.end(),
                              {"-map", "1:v?", "-c:v", "copy", "-disposition:v:0", "attached_pic"});
    }
    if (SNDFILE_AVAILABLE)
        encoding.cut_below_24_bits_because = "the ALAC encoder writes at most 24 bits";
    else
        encoding.known_loss = ffmpeg_depth_loss(source);
    return open_ffmpeg_encoder(path, format, encoding, stop);
}
