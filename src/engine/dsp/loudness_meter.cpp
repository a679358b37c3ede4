#include "dsp/loudness_meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "codecs/channel_layout.h"

// ITU-R BS.1770-4 integrated loudness, written here rather than taken from libebur128: its
// filter runs in double through memory, sample by sample and channel by channel, and cost a
// sixth of a FLAC batch's CPU time. This one keeps each channel's filter state in registers.

namespace {

// Speaker bits of WAVE_FORMAT_EXTENSIBLE, in the order channels take them.
constexpr std::uint32_t LFE = 0x8, BL = 0x10, BR = 0x20, SL = 0x200, SR = 0x400;

// BS.1770's weight by speaker: 1.41 for the surrounds beside and behind the listener, none for
// the LFE channel, 1.0 for every other.
double weight_of(std::uint32_t speaker) {
    switch (speaker) {
        case LFE:
            return 0.0;
        case BL:
        case BR:
        case SL:
        case SR:
            return 1.41;
        default:
            return 1.0;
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

// One stage of a filter: y = b0 x + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
struct Biquad {
    double b0, b1, b2, a1, a2;
};

// The two stages of the K-weighting filter for a sample rate, by BS.1770's analogue prototypes
// through the bilinear transform (exact at 48 kHz, the same curve at every other rate).
std::array<Biquad, 2> k_weighting(int rate) {
    const double pi = std::numbers::pi;
    // The head's acoustic effect: a high shelf of +4 dB above about 1.7 kHz.
    double f0 = 1681.974450955533, gain_db = 3.999843853973347, q = 0.7071752369554196;
    double k = std::tan(pi * f0 / rate);
    const double vh = std::pow(10.0, gain_db / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / q + k * k;
    const Biquad shelf{(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
                       (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                       (1.0 - k / q + k * k) / a0};
    // The revised low-frequency B curve: a high-pass at about 38 Hz.
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan(pi * f0 / rate);
    a0 = 1.0 + k / q + k * k;
    const Biquad high_pass{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    return {shelf, high_pass};
}

// Gating blocks' loudness is kept as a histogram of 0.1 LU bins from -70 to +30 LUFS holding
// each bin's count and the sum of its blocks' energies, so that a meter's memory is the same for
// any length and the gated mean is exact but for the one bin the relative gate cuts.
constexpr int kBins = 1000;
constexpr double kLowestLoudness = -70.0, kBinWidth = 0.1;

double energy_of(double loudness) {
    return std::pow(10.0, (loudness + 0.691) / 10.0);
}
double loudness_of_energy(double energy) {
    return -0.691 + 10.0 * std::log10(energy);
}

int bin_of(double energy) {
    const double loudness = loudness_of_energy(energy);
    return std::clamp(static_cast<int>((loudness - kLowestLoudness) / kBinWidth), 0, kBins - 1);
}

// Denormal filter states slow every operation on them a hundredfold; a state this small is
// silence by any measure.
void flush_tiny(double& value) {
    if (std::abs(value) < 1e-20) value = 0.0;
}

// One channel's filter: its weight, the two stages and their last inputs and outputs.
struct ChannelFilter {
    double weight;
    std::array<Biquad, 2> stages;
    std::array<std::array<double, 4>, 2> state{};  // per stage: x[n-1], x[n-2], y[n-1], y[n-2]
};

// One channel's frames through both stages of its filter, written in the order that leaves one
// multiply and one subtraction per stage on the chain from one sample to the next, with the state
// in registers; returns the sum of the filtered samples' squares.
template <typename Sample>
double filter(ChannelFilter& channel, const Sample* samples, std::size_t stride, std::size_t frames,
              double scale) {
    const Biquad& s = channel.stages[0];
    const Biquad& h = channel.stages[1];
    auto [x1, x2, y1, y2] = channel.state[0];
    auto [u1, u2, z1, z2] = channel.state[1];
    double sum = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double x = samples[i * stride] * scale;
        const double y = (s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a2 * y2) - s.a1 * y1;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        const double z = (h.b0 * y + h.b1 * u1 + h.b2 * u2 - h.a2 * z2) - h.a1 * z1;
        u2 = u1, u1 = y, z2 = z1, z1 = z;
        sum += z * z;
    }
    channel.state[0] = {x1, x2, y1, y2};
    channel.state[1] = {u1, u2, z1, z2};
    for (auto& stage : channel.state)
        for (double& value : stage) flush_tiny(value);
    return sum;
}

// The largest magnitude among the samples, as a fraction of full scale; min and max rather than
// abs, which has no overflow at the lowest sample and leaves the loop for the vector unit.
template <typename Sample>
double peak_of(std::span<const Sample> samples, double full_scale) {
    Sample highest = 0, lowest = 0;
    for (const Sample sample : samples) {
        highest = std::max(highest, sample);
        lowest = std::min(lowest, sample);
    }
    return std::max(static_cast<double>(highest), -static_cast<double>(lowest)) / full_scale;
}

}  // namespace

struct LoudnessMeter::State {
    std::size_t channels;
    std::size_t block_frames;  // 100 ms
    std::vector<ChannelFilter> filters;
    double block_sum = 0.0;  // the weighted energy of the 100 ms block so far
    std::size_t frames_in_block = 0;
    std::array<double, 4> recent{};  // the last four blocks' sums
    std::size_t blocks_seen = 0;
    std::vector<std::uint64_t> counts = std::vector<std::uint64_t>(kBins, 0);
    std::vector<double> energies = std::vector<double>(kBins, 0.0);

    template <typename Sample>
    void add_frames(const Sample* samples, std::size_t frames, double scale) {
        while (frames > 0) {
            const std::size_t part = std::min(frames, block_frames - frames_in_block);
            for (std::size_t c = 0; c < filters.size(); ++c)
                if (filters[c].weight != 0.0)
                    block_sum +=
                        filters[c].weight * filter(filters[c], samples + c, channels, part, scale);
            samples += part * channels;
            frames -= part;
            frames_in_block += part;
            if (frames_in_block == block_frames) end_block();
        }
    }

    // A gating block is 400 ms, and one begins every 100 ms: each is the sum of the last four
    // 100 ms blocks.
    void end_block() {
        recent[blocks_seen % recent.size()] = block_sum;
        ++blocks_seen;
        block_sum = 0.0;
        frames_in_block = 0;
        if (blocks_seen < recent.size()) return;
        double sum = 0.0;
        for (const double part : recent) sum += part;
        const double energy = sum / static_cast<double>(recent.size() * block_frames);
        if (energy < energy_of(kLowestLoudness)) return;  // the absolute gate
        const auto bin = static_cast<std::size_t>(bin_of(energy));
        ++counts[bin];
        energies[bin] += energy;
    }
};

LoudnessMeter::LoudnessMeter(const PcmFormat& format) : state_(std::make_unique<State>()) {
    state_->channels = static_cast<std::size_t>(format.channels);
    state_->block_frames = static_cast<std::size_t>((format.sample_rate + 5) / 10);
    const std::uint32_t mask = format.channel_mask.value_or(flac_channel_mask(format.channels));
    const std::array<Biquad, 2> stages = k_weighting(format.sample_rate);
    for (const std::uint32_t speaker : speakers_of(mask, format.channels))
        state_->filters.push_back(ChannelFilter{.weight = weight_of(speaker), .stages = stages});
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(std::span<const std::int32_t> samples) {
    peak_ = std::max(peak_, peak_of(samples, 2147483648.0));
    state_->add_frames(samples.data(), samples.size() / state_->channels, 1.0 / 2147483648.0);
}

void LoudnessMeter::add(std::span<const std::int16_t> samples) {
    peak_ = std::max(peak_, peak_of(samples, 32768.0));
    state_->add_frames(samples.data(), samples.size() / state_->channels, 1.0 / 32768.0);
}

TrackLoudness LoudnessMeter::track_loudness() const {
    TrackLoudness track{.bins = {}, .peak = peak_};
    for (std::size_t bin = 0; bin < state_->counts.size(); ++bin)
        if (state_->counts[bin] != 0)
            track.bins.push_back(
                {static_cast<std::uint16_t>(bin), state_->counts[bin], state_->energies[bin]});
    return track;
}

namespace {

// The relative gate: the mean energy of the blocks past the absolute gate, less 10 LU; the
// integrated loudness is the mean of the blocks at or above it.
std::optional<double> gated_loudness(const std::vector<std::uint64_t>& counts,
                                     const std::vector<double>& energies) {
    const auto gated_mean = [&](std::size_t from) -> std::optional<double> {
        std::uint64_t count = 0;
        double sum = 0.0;
        for (std::size_t bin = from; bin < counts.size(); ++bin)
            count += counts[bin], sum += energies[bin];
        if (count == 0) return std::nullopt;
        return sum / static_cast<double>(count);
    };
    const std::optional<double> absolute = gated_mean(0);
    if (!absolute) return std::nullopt;
    const std::optional<double> relative =
        gated_mean(static_cast<std::size_t>(bin_of(*absolute * 0.1)));
    if (!relative) return std::nullopt;
    return loudness_of_energy(*relative);
}

}  // namespace

std::optional<double> LoudnessMeter::loudness() const {
    return gated_loudness(state_->counts, state_->energies);
}

// The tracks' histograms added bin by bin, in the tracks' order: the same sums as of one signal.
std::optional<double> LoudnessMeter::loudness_of(std::span<const TrackLoudness* const> tracks) {
    std::vector<std::uint64_t> counts(kBins, 0);
    std::vector<double> energies(kBins, 0.0);
    for (const TrackLoudness* track : tracks)
        for (const TrackLoudness::Bin& bin : track->bins) {
            counts[bin.index] += bin.count;
            energies[bin.index] += bin.energy;
        }
    return gated_loudness(counts, energies);
}
