#include "dsp/cd_rate_signal.h"

#include <algorithm>
#include <stdexcept>

#include "cd_format.h"
#include "codecs/ffmpeg/ffmpeg_sample_source.h"
#include "codecs/flac/flac_source.h"
#include "codecs/read_ahead_source.h"
#include "codecs/sndfile/sndfile_sample_source.h"
#include "codecs/sndfile/sound_file.h"
#include "dsp/pcm_as_floats.h"
#include "engine/core_count.h"

std::unique_ptr<FloatSource> open_cd_signal_source(const std::string& path,
                                                   const StreamInfo& stream,
                                                   const RunControl& control) {
    if (stream.container == Container::wav && !stream.ffmpeg_decodes) {
        auto source = open_sndfile_source(path, stream);
        if (!source) throw std::runtime_error(sf_strerror(nullptr));
        if (!control.spare_cores) return source;
        return read_ahead(std::move(source));
    }
    if (stream.container == Container::flac) {
        // Where a core is free, the stream is decoded in ranges ahead of the caller and the MD5
        // checked on a thread of its own, while the resampler shares the channels out to threads;
        // the float conversion, light, stays on the caller's (reading it ahead as well held
        // several more blocks in memory for no gain in time).
        Result<std::unique_ptr<IntegerSource>> source =
            open_flac_source(path, decoder_thread_for(control));
        if (!source.ok()) throw std::runtime_error(source.reason());
        return pcm_as_floats(source.take());
    }
    // ALAC's layout, which inspection names beyond stereo.
    return open_ffmpeg_source(path, stream, control.stop, stream.channel_mask);
}

namespace {

// Beyond a few threads the channels' filters gain little beside the decoders.
constexpr int kMaxResamplerThreads = 4;

PcmFormat at_cd_rate(PcmFormat format) {
    format.sample_rate = kCdRate;
    return format;
}

}  // namespace

unsigned resampler_threads(const RunControl& control) {
    if (!control.spare_cores) return 1;
    return static_cast<unsigned>(std::min(default_jobs(), kMaxResamplerThreads));
}

CdRateSignal::CdRateSignal(const std::string& path, const StreamInfo& stream,
                           const RunControl& control)
    : CdRateSignal(open_cd_signal_source(path, stream, control), resampler_threads(control)) {}

CdRateSignal::CdRateSignal(std::unique_ptr<FloatSource> source, unsigned resampler_threads)
    : FloatSource(at_cd_rate(source->format())), source_(std::move(source)) {
    const PcmFormat& format = source_->format();
    if (format.sample_rate != kCdRate)
        resampler_.emplace(format.sample_rate, kCdRate, static_cast<unsigned>(format.channels),
                           resampler_threads);
}

std::span<const float> CdRateSignal::next_block() {
    while (!flushed_) {
        const std::span<const float> block = source_->next_block();
        if (block.empty()) {
            flushed_ = true;
            if (resampler_) return resampler_->flush();
            break;
        }
        source_frames_ += static_cast<long long>(block.size()) / source_->format().channels;
        if (!resampler_) return block;
        // The resampler may hold a first block back entirely.
        if (const std::span<const float> out = resampler_->process(block); !out.empty()) return out;
    }
    return {};
}
