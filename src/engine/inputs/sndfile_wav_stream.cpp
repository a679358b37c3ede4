/*
 * Opens a WAV through libsndfile and describes its stream from the header facts, or gives nothing
 * when it does not open. Depth is settled in two steps: the RIFF header's width first, where there
 * is one, then the subtype's own width for plain PCM and float.
 */
#include "inputs/sndfile_wav_stream.h"

#include "codecs/sndfile/sound_file.h"

std::optional<StreamInfo> read_sndfile_wav_stream(const std::string& path, const WavHeader* riff) {
    SF_INFO info;
    const SoundFile file = open_sound_read(path, info);
    if (!file) return std::nullopt;
    StreamInfo stream;
    stream.container = Container::wav;
    stream.sample_rate = info.samplerate;
    stream.channels = info.channels;
    stream.frames = info.frames;
    // This has to come before the switch, which overrides the width: 12-bit samples, which
    // libsndfile names PCM_16, end as 16. Coded forms keep the header's width.
    if (riff) {
        stream.bit_depth = riff->bits_per_sample;
        stream.channel_mask = riff->channel_mask;
    }
    // The mask leaves the sample encoding alone, without the bits for file type and byte order.
    // Subtypes not listed keep the codec a new StreamInfo starts with.
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            stream.codec = Codec::pcm;
            stream.bit_depth = 8;
            break;
        case SF_FORMAT_PCM_16:
            stream.codec = Codec::pcm;
            stream.bit_depth = 16;
            break;
        case SF_FORMAT_PCM_24:
            stream.codec = Codec::pcm;
            stream.bit_depth = 24;
            break;
        case SF_FORMAT_PCM_32:
            stream.codec = Codec::pcm;
            stream.bit_depth = 32;
            break;
        case SF_FORMAT_FLOAT:
            stream.codec = Codec::pcm_float;
            stream.bit_depth = 32;
            break;
        case SF_FORMAT_DOUBLE:
            stream.codec = Codec::pcm_float;
            stream.bit_depth = 64;
            break;
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            // libsndfile estimates an MPEG stream's length; the decoder gives fewer frames.
            stream.frames.reset();
            break;
        default:
            break;
    }
    return stream;
}
