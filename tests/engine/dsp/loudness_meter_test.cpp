// The loudness meter against the calibration BS.1770 states: a 997 Hz sine at full scale in one
// front channel reads -3.01 LUFS, at any sample rate; surround channels weigh 1.41 and the LFE
// channel nothing; quiet passages fall to the gates; tracks together read as one signal.
// (The meter against another implementation, ffmpeg's, is in the ReplayGain tests.)
#include "dsp/loudness_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <vector>

namespace {

// Interleaved left-aligned samples: a 997 Hz sine per channel at its amplitude.
std::vector<std::int32_t> sines(int rate, double seconds, const std::vector<double>& amplitudes) {
    const std::size_t channels = amplitudes.size();
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<std::int32_t> samples(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels; ++c)
            samples[i * channels + c] = static_cast<std::int32_t>(std::lround(
                amplitudes[c] * 2147483647.0 *
                std::sin(2 * std::numbers::pi * 997.0 * static_cast<double>(i) / rate)));
    return samples;
}

PcmFormat format_of(int rate, int channels, std::optional<std::uint32_t> mask = {}) {
    PcmFormat format;
    format.sample_rate = rate;
    format.channels = channels;
    format.bits = 24;
    format.channel_mask = mask;
    return format;
}

std::optional<double> measure(const PcmFormat& format, const std::vector<std::int32_t>& samples) {
    LoudnessMeter meter(format);
    // Uneven pieces, as blocks arrive from a decoder.
    const auto frame = static_cast<std::size_t>(format.channels);
    for (std::size_t at = 0, piece = 1000; at < samples.size(); at += piece * frame, piece += 777)
        meter.add(std::span(samples).subspan(at, std::min(piece * frame, samples.size() - at)));
    return meter.loudness();
}

struct Calibration {
    const char* name;
    int rate;
    std::vector<double> amplitudes;
    std::optional<std::uint32_t> mask;
    double lufs;
    friend std::ostream& operator<<(std::ostream& out, const Calibration& c) {
        return out << c.name;
    }
};

class MeterCalibration : public ::testing::TestWithParam<Calibration> {};

TEST_P(MeterCalibration, ReadsWhatTheStandardStates) {
    const Calibration& c = GetParam();
    const auto channels = static_cast<int>(c.amplitudes.size());
    const std::optional<double> lufs =
        measure(format_of(c.rate, channels, c.mask), sines(c.rate, 5.0, c.amplitudes));
    ASSERT_TRUE(lufs.has_value());
    // BS.1770 defines the filter at 48 kHz; other rates carry it within a few hundredths.
    EXPECT_NEAR(*lufs, c.lufs, 0.04);
}

constexpr std::uint32_t k51 = 0x3F, k51Side = 0x60F;
const double kQuarterWeight = 10 * std::log10(1.41);

INSTANTIATE_TEST_SUITE_P(
    Sines, MeterCalibration,
    ::testing::Values(
        Calibration{"mono_44k", 44100, {1.0}, {}, -3.01},
        Calibration{"left_only_48k", 48000, {1.0, 0.0}, {}, -3.01},
        Calibration{"stereo_96k", 96000, {0.1, 0.1}, {}, -20.0},
        Calibration{"stereo_192k", 192000, {0.1, 0.1}, {}, -20.0},
        Calibration{"stereo_22k", 22050, {0.1, 0.1}, {}, -20.0},
        // 5.1: the front three weigh 1.0, the LFE nothing, the surrounds 1.41,
        // behind or beside the listener.
        Calibration{"front_and_lfe", 48000, {0.1, 0, 0, 1.0, 0, 0}, k51, -23.01},
        Calibration{"back_surround", 48000, {0, 0, 0, 0, 0.1, 0}, k51, -23.01 + kQuarterWeight},
        Calibration{
            "side_surround", 48000, {0, 0, 0, 0, 0, 0.1}, k51Side, -23.01 + kQuarterWeight}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeterGates, LeaveOutSilenceAndPassagesFarBelowTheRest) {
    const int rate = 48000;
    std::vector<std::int32_t> samples = sines(rate, 5.0, {0.1, 0.1});
    // Silence (under the absolute gate) and a passage 30 dB down (under the relative one).
    samples.resize(samples.size() * 2, 0);
    const std::vector<std::int32_t> quiet = sines(rate, 5.0, {0.1 / 31.6, 0.1 / 31.6});
    samples.insert(samples.end(), quiet.begin(), quiet.end());
    const std::optional<double> lufs = measure(format_of(rate, 2), samples);
    ASSERT_TRUE(lufs.has_value());
    // 47 gating blocks wholly in the sine, and the three that overlap the silence by a quarter,
    // a half and three quarters: the mean of their energies.
    EXPECT_NEAR(*lufs, -20.0 + 10 * std::log10((47 + 0.75 + 0.5 + 0.25) / 50), 0.02);

    EXPECT_FALSE(measure(format_of(rate, 2), std::vector<std::int32_t>(std::size_t{2} * rate, 0))
                     .has_value())
        << "silence has no loudness";
    EXPECT_FALSE(measure(format_of(rate, 2), sines(rate, 0.3, {0.1, 0.1})).has_value())
        << "a signal shorter than one gating block has none";
}

TEST(MeterAlbum, TracksTogetherReadAsOneSignal) {
    const int rate = 44100;
    LoudnessMeter loud(format_of(rate, 2)), soft(format_of(rate, 2));
    loud.add(std::span<const std::int32_t>(sines(rate, 6.0, {0.2, 0.2})));
    soft.add(std::span<const std::int32_t>(sines(rate, 2.0, {0.1, 0.1})));
    // What a held track keeps: the few bins its blocks fall in (a steady sine fills one or two
    // of the thousand), and its peak.
    const TrackLoudness loud_track = loud.track_loudness(), soft_track = soft.track_loudness();
    EXPECT_LE(loud_track.bins.size(), 3U);
    EXPECT_NEAR(loud_track.peak, 0.2, 1e-6);
    const TrackLoudness* alone[] = {&loud_track};
    EXPECT_EQ(LoudnessMeter::loudness_of(alone), loud.loudness()) << "one track is its own album";

    const TrackLoudness* album[] = {&loud_track, &soft_track};
    // 57 gating blocks at -13.98 LUFS and 17 at -20: the mean of their energies, as one signal.
    const double expected =
        10 * std::log10((57 * std::pow(10, -13.98 / 10) + 17 * std::pow(10, -20.0 / 10)) / 74);
    const std::optional<double> together = LoudnessMeter::loudness_of(album);
    ASSERT_TRUE(together.has_value());
    EXPECT_NEAR(*together, expected, 0.05);
    EXPECT_NEAR(loud.peak(), 0.2, 1e-6);
}

}  // namespace
