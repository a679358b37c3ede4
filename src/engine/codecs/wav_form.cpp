/*
 * Chooses a WAV output's header form from its planned size and its channel layout, with a size
 * limit that can be overridden at run time.
 */
#include "codecs/wav_form.h"

#include <atomic>

#include "codecs/channel_layout.h"

namespace {

std::atomic<long long> test_limit{0};

}  // namespace

long long riff_audio_limit() {
    const long long limit = test_limit.load();
    return limit > 0 ? limit : kRiffAudioLimit;
}

void set_riff_audio_limit_for_tests(long long bytes) {
    test_limit.store(bytes);
}

bool needs_rf64(std::optional<long long> frames, int channels, int bytes_per_sample) {
    if (!frames) return false;
    const long long per_frame = static_cast<long long>(channels) * bytes_per_sample;
    // Dividing the limit avoids overflowing frames * per_frame; 24-bit stereo, 6 bytes a frame,
    // allows 704643071 frames.
    return per_frame > 0 && *frames > riff_audio_limit() / per_frame;
}

bool needs_extensible(const PcmFormat& format) {
    if (!format.channel_mask) return false;
    return format.channels > 2 || *format.channel_mask != flac_channel_mask(format.channels);
}
