// The stages of the CD WAV conversion on their own: decoding in-process gives ffmpeg's samples,
// reading ahead changes nothing, the streamed resampler equals a one-shot pass (its channels on
// threads of their own too), and the quantiser counts what it clips.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <soxr.h>

#include "codecs/ffmpeg/ffmpeg_sample_source.h"
#include "codecs/flac/flac_source.h"
#include "codecs/read_ahead_source.h"
#include "codecs/sndfile/sndfile_sample_source.h"
#include "dsp/cd_rate_signal.h"
#include "dsp/pcm16_quantizer.h"
#include "dsp/pcm_as_floats.h"
#include "dsp/soxr_stream.h"
#include "dsp/written_samples_check.h"
#include "engine/inspection.h"
#include "engine/targets/target_checks.h"
#include "support/fixtures.h"

namespace {

using fixtures::WavEncoding;

std::vector<float> drain(FloatSource& source) {
    std::vector<float> samples;
    for (auto block = source.next_block(); !block.empty(); block = source.next_block())
        samples.insert(samples.end(), block.begin(), block.end());
    return samples;
}

// Each container's own decoder: libsndfile for WAV, libFLAC for FLAC, ffmpeg for M4A.
std::unique_ptr<FloatSource> open_decoder(const fixtures::fs::path& path, const std::string& ext) {
    const StreamInfo stream = *inspect_stream(path.string());
    if (ext == ".m4a") return open_ffmpeg_source(path.string(), stream, {});
    if (ext == ".wav") return open_sndfile_source(path.string(), stream);
    Result<std::unique_ptr<IntegerSource>> flac = open_flac_source(path.string());
    return flac.ok() ? pcm_as_floats(flac.take()) : nullptr;
}

struct SourceCase {
    const char* name;
    const char* ext;
    WavEncoding encoding;
    int channels;
    int bits;
    friend std::ostream& operator<<(std::ostream& out, const SourceCase& c) {
        return out << c.name;
    }
};

class CdWavSources : public ::testing::TestWithParam<SourceCase> {};

TEST_P(CdWavSources, GiveFfmpegsFloatsAndTheSourceDepth) {
    const SourceCase& c = GetParam();
    fixtures::TempDir dir;
    const auto wav = fixtures::make_wav(dir.path(), "source.wav", 48000, c.channels, c.encoding,
                                        1.5);  // several blocks
    const auto path = target_checks::encode_as(wav, c.ext);
    const std::vector<float> expected = fixtures::decode_f32(path);
    ASSERT_FALSE(expected.empty());

    std::unique_ptr<FloatSource> source = open_decoder(path, c.ext);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->format().sample_rate, 48000);
    EXPECT_EQ(source->format().channels, c.channels);
    EXPECT_EQ(source->format().bits, c.bits);
    source = read_ahead(std::move(source));
    EXPECT_TRUE(drain(*source) == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CdWavSources,
    ::testing::Values(SourceCase{"flac_16bit", ".flac", WavEncoding::pcm16, 2, 16},
                      SourceCase{"flac_24bit", ".flac", WavEncoding::pcm24, 2, 24},
                      SourceCase{"flac_8bit", ".flac", WavEncoding::pcm8, 1, 8},
                      SourceCase{"wav_16bit", ".wav", WavEncoding::pcm16, 2, 16},
                      SourceCase{"wav_24bit", ".wav", WavEncoding::pcm24, 6, 24},
                      SourceCase{"wav_32bit", ".wav", WavEncoding::pcm32, 2, 32},
                      SourceCase{"wav_float", ".wav", WavEncoding::float32, 1, 24},
                      SourceCase{"wav_8bit", ".wav", WavEncoding::pcm8, 1, 24},
                      SourceCase{"alac_24bit", ".m4a", WavEncoding::pcm24, 2, 24}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CdWavResampler, StreamedInUnevenBlocksEqualsOneShot) {
    const std::vector<double> signal = fixtures::sine(96000, 2, 1.0, 997.0, 0.7);
    const std::vector<float> input(signal.begin(), signal.end());
    const std::size_t in_frames = input.size() / 2;

    std::vector<float> one_shot(
        static_cast<std::size_t>(std::ceil(static_cast<double>(in_frames) * 44100.0 / 96000)) * 2);
    std::size_t one_shot_frames = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    ASSERT_EQ(soxr_oneshot(96000, 44100, 2, input.data(), in_frames, nullptr, one_shot.data(),
                           one_shot.size() / 2, &one_shot_frames, &io, &quality, nullptr),
              nullptr);
    one_shot.resize(one_shot_frames * 2);

    SoxrStream stream(96000, 44100, 2);
    std::vector<float> streamed;
    std::size_t at = 0;
    for (std::size_t block = 1000; at < in_frames; block = block * 3 % 17000 + 1) {
        const std::size_t frames = std::min(block, in_frames - at);
        const auto out = stream.process({input.data() + at * 2, frames * 2});
        streamed.insert(streamed.end(), out.begin(), out.end());
        at += frames;
    }
    const auto tail = stream.flush();
    streamed.insert(streamed.end(), tail.begin(), tail.end());
    EXPECT_TRUE(streamed == one_shot) << streamed.size() << " against " << one_shot.size();
}

// Channels that differ from each other (tones of their own and a little noise), so that a
// channel resampled in another's place shows.
std::vector<float> distinct_channels(int rate, unsigned channels, std::size_t frames) {
    std::vector<float> samples(frames * channels);
    std::uint32_t noise = 12345;
    for (std::size_t frame = 0; frame < frames; ++frame)
        for (unsigned channel = 0; channel < channels; ++channel) {
            noise = noise * 1664525u + 1013904223u;
            const double tone =
                std::sin(2 * M_PI * (300.0 + 1100.0 * channel) * static_cast<double>(frame) / rate);
            samples[frame * channels + channel] = static_cast<float>(
                0.6 * tone + 0.2 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5));
        }
    return samples;
}

std::vector<float> one_shot_at_cd_rate(int rate, unsigned channels,
                                       const std::vector<float>& input) {
    const std::size_t in_frames = input.size() / channels;
    std::vector<float> out(
        (static_cast<std::size_t>(std::ceil(static_cast<double>(in_frames) * 44100.0 / rate)) + 1) *
        channels);
    std::size_t out_frames = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    EXPECT_EQ(soxr_oneshot(rate, 44100, channels, input.data(), in_frames, nullptr, out.data(),
                           out.size() / channels, &out_frames, &io, &quality, nullptr),
              nullptr);
    out.resize(out_frames * channels);
    return out;
}

struct SplitCase {
    unsigned channels;
    unsigned threads;
    int rate;
    std::size_t frames;
    friend std::ostream& operator<<(std::ostream& out, const SplitCase& c) {
        return out << c.channels << " channels on " << c.threads << " threads";
    }
};

class CdWavResamplerOnThreads : public ::testing::TestWithParam<SplitCase> {};

// The channels shared out among resamplers on threads of their own give, bit for bit, what one
// resampler of all the channels gives, in blocks of any size (one frame, none, odd ones).
TEST_P(CdWavResamplerOnThreads, GivesTheSamplesOfOneResamplerOfAllTheChannels) {
    const SplitCase& c = GetParam();
    const std::vector<float> input = distinct_channels(c.rate, c.channels, c.frames);
    const std::vector<float> expected = one_shot_at_cd_rate(c.rate, c.channels, input);
    ASSERT_FALSE(expected.empty());

    SoxrStream stream(c.rate, 44100, c.channels, c.threads);
    std::vector<float> streamed;
    std::size_t at = 0;
    for (std::size_t block = 1; at < c.frames; block = block * 7 % 20011 + (block == 1 ? 0 : 3)) {
        const std::size_t frames = std::min(block, c.frames - at);
        const auto out = stream.process({input.data() + at * c.channels, frames * c.channels});
        streamed.insert(streamed.end(), out.begin(), out.end());
        at += frames;
        if (block == 7) {
            EXPECT_TRUE(stream.process({}).empty());
        }
    }
    const auto tail = stream.flush();
    streamed.insert(streamed.end(), tail.begin(), tail.end());
    ASSERT_EQ(streamed.size(), expected.size());
    EXPECT_TRUE(streamed == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Splits, CdWavResamplerOnThreads,
    ::testing::Values(SplitCase{1, 2, 96000, 100003}, SplitCase{2, 2, 96000, 96001},
                      SplitCase{2, 4, 48000, 47999}, SplitCase{5, 2, 88200, 60001},
                      SplitCase{6, 2, 96000, 77777}, SplitCase{6, 4, 192000, 150001}),
    [](const auto& info) {
        return std::to_string(info.param.channels) + "_channels_" +
               std::to_string(info.param.threads) + "_threads";
    });

// What the CD WAV conversion quantises is the same signal whether its channels are resampled on
// threads of their own or together on the converting thread.
TEST(CdWavResamplerOnThreads, SignalAt44100HzIsTheOneThreadsSignal) {
    const fixtures::TempDir dir;
    const fixtures::fs::path wav = dir / "six.wav";
    const std::vector<float> samples = distinct_channels(96000, 6, 3 * 96000 + 17);
    fixtures::write_wav(wav, 96000, 6, WavEncoding::pcm24,
                        std::vector<double>(samples.begin(), samples.end()));
    const StreamInfo stream = *inspect_stream(wav.string());
    const auto signal = [&](unsigned threads) {
        CdRateSignal source(open_sndfile_source(wav.string(), stream), threads);
        return drain(source);
    };
    const std::vector<float> one_thread = signal(1);
    ASSERT_FALSE(one_thread.empty());
    EXPECT_TRUE(signal(3) == one_thread);
    EXPECT_TRUE(signal(6) == one_thread);
}

// Without dither: what rounds outside 16 bits clips and is counted, what rounds onto a rail
// (32767.4 / 32768) is not; the peak is that of the samples before clipping.
TEST(Pcm16Quantizer, CountsTheSamplesItClips) {
    Pcm16Quantizer quantizer(false);
    const std::vector<float> first{0.5f, 1.25f, -1.0f, 32767.4f / 32768, -1.001f};
    const auto written = quantizer.quantize(first);
    EXPECT_EQ(std::vector<std::int16_t>(written.begin(), written.end()),
              (std::vector<std::int16_t>{16384, 32767, -32768, 32767, -32768}));
    EXPECT_EQ(quantizer.clipped(), 2);
    const std::vector<float> second{0.1f, 1.0f};
    quantizer.quantize(second);
    EXPECT_EQ(quantizer.clipped(), 3);
    EXPECT_FLOAT_EQ(static_cast<float>(quantizer.peak()), 1.25f);
}

// Long blocks go four samples at a time, their ends one by one: both round to the nearest step,
// ties to even, and clip at the rails, as the quantiser's formula says sample by sample.
TEST(Pcm16Quantizer, EverySampleOfALongBlockFollowsTheFormula) {
    std::vector<float> samples;
    for (int i = 0; i < 4099; ++i) {
        const double step = (i * 7919 % 70001) - 35000.0;                       // past both rails
        samples.push_back(static_cast<float>((step + (i % 3) * 0.5) / 32768));  // ties too
    }
    samples.push_back(3e38f);
    samples.push_back(-3e38f);
    Pcm16Quantizer quantizer(false);
    const auto written = quantizer.quantize(samples);
    ASSERT_EQ(written.size(), samples.size());
    long long clipped = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double rounded = std::nearbyint(static_cast<double>(samples[i]) * 32768);
        const double held = std::clamp(rounded, -32768.0, 32767.0);
        clipped += held != rounded;
        ASSERT_EQ(written[i], static_cast<std::int16_t>(held)) << "sample " << i;
    }
    EXPECT_EQ(quantizer.clipped(), clipped);
    EXPECT_FLOAT_EQ(static_cast<float>(quantizer.peak()), 3e38f);
}

// What a CD WAV conversion wrote: samples within the quantiser's reach of their signal give the
// fingerprint a read-back of them gives; one sample off (wrapped around, or a step too far for
// its dither) gives none, so that verification compares the whole signal again.
TEST(WrittenSamplesCheck, PrintsOnlySamplesWithinReachOfTheSignal) {
    const std::vector<float> signal{0.5f, -0.25f, 1.5f, 0.0f};
    const std::vector<std::int16_t> quantised{16384, -8192, 32767, 0};
    struct Case {
        const char* name;
        bool dithered;
        std::size_t changed;  // which sample is changed, past the end for none
        std::int16_t value;
        bool printed;
    };
    for (const Case c :
         {Case{"as quantised", false, 4, 0, true}, Case{"one dither step", true, 0, 16385, true},
          Case{"a step without dither", false, 0, 16385, false},
          Case{"two steps with dither", true, 1, -8194, false},
          Case{"wrapped around at the rail", true, 2, -32768, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::int16_t> written = quantised;
        if (c.changed < written.size()) written[c.changed] = c.value;
        WrittenSamplesCheck check(c.dithered);
        // In two blocks, as the conversion hands them over.
        check.add(std::span(signal).first(1), std::span(written).first(1));
        check.add(std::span(signal).subspan(1), std::span(written).subspan(1));
        ASSERT_EQ(check.print().has_value(), c.printed);
        if (!c.printed) continue;
        SampleFingerprinter read_back(16);
        std::vector<std::int32_t> left_aligned(written.size());
        for (std::size_t i = 0; i < written.size(); ++i) left_aligned[i] = written[i] * 65536;
        read_back.add(left_aligned);
        EXPECT_EQ(*check.print(), read_back.fingerprint());
    }
}

// The CD WAV path resamples the samples a FLAC's ranges hand on: the signal at 44100 Hz is
// exactly the one from a single decoder, before the dither (which differs from run to run).
TEST(RangedFlacCdSignal, ResampledSignalIsTheOneDecodersSignal) {
    const fixtures::TempDir dir;
    const fixtures::fs::path flac = dir / "in.flac";
    ASSERT_EQ(fixtures::run_command({"sox", "-n", "-R", "-r", "96000", "-b", "24", "-c", "2",
                                     flac.string(), "synth", "6", "pinknoise", "vol", "0.25"}),
              0);
    StreamInfo stream;
    stream.container = Container::flac;
    const auto signal = [&](bool spare_cores) {
        RunControl control;
        control.spare_cores = spare_cores;
        CdRateSignal source(flac.string(), stream, control);
        return drain(source);
    };
    const std::vector<float> one_decoder = signal(false);
    ASSERT_FALSE(one_decoder.empty());
    EXPECT_TRUE(signal(true) == one_decoder);
}

}  // namespace
