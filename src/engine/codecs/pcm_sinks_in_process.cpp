// WAV and FLAC outputs where libsndfile is built in: libsndfile's writer and libFLAC's encoder,
// in-process. A build without it writes them with ffmpeg (pcm_sinks_ffmpeg.cpp).
#include "codecs/pcm_sinks.h"

#include "codecs/flac/flac_encoder.h"
#include "codecs/sndfile/sound_file.h"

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
