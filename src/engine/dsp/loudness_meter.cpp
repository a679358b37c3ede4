#include "dsp/loudness_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include <ebur128.h>

#include "codecs/channel_layout.h"

namespace {

// Speaker bits of WAVE_FORMAT_EXTENSIBLE, in the order channels take them.
constexpr std::uint32_t LFE = 0x8, BL = 0x10, BR = 0x20, BC = 0x100, SL = 0x200, SR = 0x400;

// ITU-R BS.1770's weight by speaker: 1.41 for the surrounds beside and behind the listener
// (libebur128 gives it to M+090 and M+110), none for the LFE channel, 1.0 for every other.
int ebur128_channel(std::uint32_t speaker) {
    switch (speaker) {
        case LFE:
            return EBUR128_UNUSED;
        case BL:
            return EBUR128_Mp110;
        case BR:
            return EBUR128_Mm110;
        case SL:
            return EBUR128_Mp090;
        case SR:
            return EBUR128_Mm090;
        case BC:
        default:
            return EBUR128_CENTER;
    }
}

// The speaker of each channel: the mask's bits from the lowest; channels past them weigh 1.0.
std::vector<std::uint32_t> speakers_of(std::uint32_t mask, int channels) {
    std::vector<std::uint32_t> speakers;
    for (std::uint32_t bit = 1; bit != 0 && static_cast<int>(speakers.size()) < channels; bit <<= 1)
        if (mask & bit) speakers.push_back(bit);
    speakers.resize(static_cast<std::size_t>(channels), 0);
    return speakers;
}

}  // namespace

struct LoudnessMeter::State {
    explicit State(ebur128_state* made) : meter(made) {}
    ~State() {
        if (meter) ebur128_destroy(&meter);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ebur128_state* meter;
};

// The histogram mode keeps the meter's memory the same for any length of signal.
LoudnessMeter::LoudnessMeter(const PcmFormat& format)
    : state_(std::make_unique<State>(ebur128_init(static_cast<unsigned>(format.channels),
                                                  static_cast<unsigned long>(format.sample_rate),
                                                  EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM))) {
    if (!state_->meter) throw std::runtime_error("the loudness meter cannot be set up");
    const std::uint32_t mask = format.channel_mask.value_or(flac_channel_mask(format.channels));
    const std::vector<std::uint32_t> speakers = speakers_of(mask, format.channels);
    for (std::size_t c = 0; c < speakers.size(); ++c)
        ebur128_set_channel(state_->meter, static_cast<unsigned>(c), ebur128_channel(speakers[c]));
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(std::span<const std::int32_t> samples) {
    std::int64_t largest = 0;
    for (const std::int32_t sample : samples)
        largest = std::max(largest, std::abs(std::int64_t{sample}));
    peak_ = std::max(peak_, static_cast<double>(largest) / 2147483648.0);
    const std::size_t frames = samples.size() / state_->meter->channels;
    // libebur128's int form takes full scale as 2^31, which is what left-aligned samples are.
    if (ebur128_add_frames_int(state_->meter, samples.data(), frames) != EBUR128_SUCCESS)
        throw std::runtime_error("the loudness meter ran out of memory");
}

void LoudnessMeter::add(std::span<const std::int16_t> samples) {
    int largest = 0;
    for (const std::int16_t sample : samples) largest = std::max(largest, std::abs(int{sample}));
    peak_ = std::max(peak_, static_cast<double>(largest) / 32768.0);
    const std::size_t frames = samples.size() / state_->meter->channels;
    if (ebur128_add_frames_short(state_->meter, samples.data(), frames) != EBUR128_SUCCESS)
        throw std::runtime_error("the loudness meter ran out of memory");
}

namespace {

std::optional<double> finite(int status, double loudness) {
    if (status != EBUR128_SUCCESS || !std::isfinite(loudness)) return std::nullopt;
    return loudness;
}

}  // namespace

std::optional<double> LoudnessMeter::loudness() const {
    double loudness = 0;
    const int status = ebur128_loudness_global(state_->meter, &loudness);
    return finite(status, loudness);
}

std::optional<double> LoudnessMeter::loudness_of(std::span<const LoudnessMeter* const> tracks) {
    std::vector<ebur128_state*> states;
    for (const LoudnessMeter* track : tracks) states.push_back(track->state_->meter);
    double loudness = 0;
    const int status = ebur128_loudness_global_multiple(states.data(), states.size(), &loudness);
    return finite(status, loudness);
}
