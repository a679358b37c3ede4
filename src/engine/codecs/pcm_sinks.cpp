#include "codecs/pcm_sinks.h"

#include <stdexcept>

#include "availability.h"
#include "codecs/channel_layout.h"
#include "codecs/ffmpeg/ffmpeg_depth_note.h"
#include "codecs/ffmpeg/ffmpeg_encoder.h"
#include "codecs/ffmpeg/ffmpeg_sample_source.h"
#include "codecs/wav_form.h"

#if PELDORA_HAVE_SNDFILE
#include "codecs/flac/flac_encoder.h"
#include "codecs/sndfile/sound_file.h"
#endif

namespace {

// What ffmpeg's FLAC and ALAC encoders lose in a build that has no other encoder: the note of
// ffmpeg_depth_note, judged from the source's header.
std::optional<LossNote> ffmpeg_depth_loss(const StreamInfo& source) {
    const std::optional<std::string> note = ffmpeg_depth_note(source);
    if (!note) return std::nullopt;
    return LossNote{*note, 24};
}

}  // namespace

WavSamples flac_wav_samples(int bits) {
    if (!SNDFILE_AVAILABLE) return WavSamples::float32;
    return bits == 16 ? WavSamples::int16 : bits > 24 ? WavSamples::int32 : WavSamples::int24;
}

#if PELDORA_HAVE_SNDFILE

std::unique_ptr<PcmSink> open_wav_sink(const std::string& path, const PcmFormat& format,
                                       WavSamples samples, const StreamInfo& source,
                                       const std::stop_token&) {
    const int subtype = samples == WavSamples::int16   ? SF_FORMAT_PCM_16
                        : samples == WavSamples::int24 ? SF_FORMAT_PCM_24
                        : samples == WavSamples::int32 ? SF_FORMAT_PCM_32
                                                       : SF_FORMAT_FLOAT;
    return std::make_unique<WavWriter>(path, subtype, format, source.frames);
}

std::unique_ptr<PcmSink> open_flac_sink(const std::string& path, const PcmFormat& format,
                                        int compression_level, int threads, const StreamInfo&,
                                        const std::stop_token&) {
    return open_flac_encoder(path, format, compression_level, threads);
}

#else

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

#endif

namespace {

// The index (moov) first. Where the length is known, ffmpeg writes it into room kept for it
// before the audio, so the file is written once ("+faststart" writes it again to move the audio
// behind the index), and what the index leaves of the room is free for the tag step. ffmpeg's
// ALAC packets hold 4096 frames; the index takes 4 bytes a packet and at most 20 a chunk (its
// offset and its run), and ffmpeg ends a chunk before 1 MB, which is more than ten of the largest
// packets (8 channels of 24 bits).
std::vector<std::string> index_first(const std::optional<long long>& frames, std::size_t tag_room) {
    if (!frames) return {"-movflags", "+faststart"};
    const auto packets = static_cast<std::size_t>(*frames / 4096 + 1);
    const std::size_t chunks = packets / 8 + 16;
    const std::size_t room = 8192 + 4 * packets + 20 * chunks + tag_room;
    return {"-moov_size", std::to_string(room)};
}

}  // namespace

std::unique_ptr<PcmSink> open_alac_sink(const std::string& path, const PcmFormat& format,
                                        int compression_level, const std::string& cover_source,
                                        std::size_t tag_room, const StreamInfo& source,
                                        const std::stop_token& stop) {
    // The channel map names the ALAC layout for the count without moving a channel, so the
    // encoder has nothing to remix.
    const std::optional<std::string> layout = alac_layout_name(format.channels);
    if (!layout)
        throw std::runtime_error(SNDFILE_AVAILABLE ? "ALAC holds at most 8 channels"
                                                   : "cannot read the channel count of the source");
    FfmpegEncoding encoding{
        .codec = {"-c:a", "alac", "-compression_level", std::to_string(compression_level)},
        .muxer = "ipod",
        .layout = layout};
    for (std::string& arg : index_first(source.frames, tag_room))
        encoding.codec.push_back(std::move(arg));
    if (!cover_source.empty()) {
        // The source's embedded picture, copied unchanged as the attached picture.
        encoding.extra_inputs.push_back(cover_source);
        encoding.codec.insert(encoding.codec.end(),
                              {"-map", "1:v?", "-c:v", "copy", "-disposition:v:0", "attached_pic"});
    }
    if (SNDFILE_AVAILABLE)
        encoding.cut_below_24_bits_because = "the ALAC encoder writes at most 24 bits";
    else
        encoding.known_loss = ffmpeg_depth_loss(source);
    return open_ffmpeg_encoder(path, format, encoding, stop);
}
