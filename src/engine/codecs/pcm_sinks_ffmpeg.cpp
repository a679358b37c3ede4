// WAV and FLAC outputs in a build without libsndfile: ffmpeg's encoders, fed through a pipe.
#include "codecs/pcm_sinks.h"

#include "codecs/channel_layout.h"
#include "codecs/ffmpeg/ffmpeg_depth_note.h"
#include "codecs/ffmpeg/ffmpeg_encoder.h"
#include "codecs/ffmpeg/ffmpeg_sample_source.h"
#include "codecs/wav_form.h"

namespace {

// ffmpeg writes into WAV and FLAC the mask of the layout the samples are declared with: the one
// it gives the source file itself, so the output keeps the mask it had when ffmpeg read the file.
std::optional<std::string> declared_layout(const StreamInfo& source) {
    return ffmpeg_layout_of(ffmpeg_channel_mask(source), source.channels);
}

}  // namespace

// Without libsndfile, ffmpeg's WAV writer writes every WAV output, so its one rule decides their
// header form.
std::unique_ptr<PcmSink> open_wav_sink(const std::string& path, const PcmFormat& format,
                                       WavSamples samples, const StreamInfo& source,
                                       const std::stop_token& stop) {
    const char* codec = samples == WavSamples::int16   ? "pcm_s16le"
                        : samples == WavSamples::int24 ? "pcm_s24le"
                        : samples == WavSamples::int32 ? "pcm_s32le"
                                                       : "pcm_f32le";
    // -bitexact keeps ffmpeg's own name out, so the output carries exactly the tags written
    // afterwards. ffmpeg writes RF64 when asked, for audio known to pass a plain RIFF file.
    FfmpegEncoding encoding{
        .codec = {"-c:a", codec, "-bitexact"}, .muxer = "wav", .layout = declared_layout(source)};
    const int bytes = samples == WavSamples::int16 ? 2 : samples == WavSamples::int24 ? 3 : 4;
    if (needs_rf64(source.frames, format.channels, bytes))
        encoding.codec.insert(encoding.codec.end(), {"-rf64", "always"});
    return open_ffmpeg_encoder(path, format, encoding, stop);
}

std::unique_ptr<PcmSink> open_flac_sink(const std::string& path, const PcmFormat& format,
                                        int compression_level, int, const StreamInfo& source,
                                        const std::stop_token& stop) {
    FfmpegEncoding encoding{
        .codec = {"-c:a", "flac", "-compression_level", std::to_string(compression_level)},
        .muxer = "flac",
        .layout = declared_layout(source),
        .known_loss = ffmpeg_depth_loss(source)};
    // The layout the source names is written as the reference encoder writes it: ffmpeg itself
    // would store 5.1(side) as FLAC's own six channels, which are 5.1 with back speakers.
    if (source.channel_mask)
        encoding.codec.insert(encoding.codec.end(),
                              {"-metadata", channel_mask_comment(*source.channel_mask)});
    return open_ffmpeg_encoder(path, format, encoding, stop);
}
