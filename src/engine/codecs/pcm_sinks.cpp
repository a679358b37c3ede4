#include "codecs/pcm_sinks.h"

#include <stdexcept>

#include "availability.h"
#include "codecs/channel_layout.h"
#include "codecs/ffmpeg/ffmpeg_depth_note.h"
#include "codecs/ffmpeg/ffmpeg_encoder.h"

WavSamples flac_wav_samples(int bits) {
    if (!SNDFILE_AVAILABLE) return WavSamples::float32;
    return bits == 16 ? WavSamples::int16 : bits > 24 ? WavSamples::int32 : WavSamples::int24;
}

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
