// A FLAC stream encoded in chunks on several threads is byte for byte the one a single libFLAC
// encoder writes: frame numbers past one, two and three bytes, block sizes and sample rates that
// the frame header spells out, a short last frame, every depth from 16 to 32 bits and up to eight
// channels. The reference decoder checks every frame's CRC and the stream's MD5 of the result.
#include "codecs/flac/flac_encoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "support/fixtures.h"

namespace {

struct ThreadsCase {
    const char* name;
    int rate;
    int channels;
    int bits;
    long long frames;
    int level;
    friend std::ostream& operator<<(std::ostream& out, const ThreadsCase& c) {
        return out << c.name;
    }
};

// Left-aligned samples that change character along the way, so that the encoder picks different
// predictors, orders and stereo modes from frame to frame: a tone, noise of changing strength,
// and a stretch of silence (constant subframes).
std::vector<std::int32_t> varied_signal(const ThreadsCase& c) {
    std::vector<std::int32_t> samples(static_cast<std::size_t>(c.frames * c.channels));
    std::uint32_t state = 12345;
    const double full = std::ldexp(1.0, c.bits - 1) - 1;
    for (long long frame = 0; frame < c.frames; ++frame) {
        const double seconds = static_cast<double>(frame) / c.rate;
        const bool silent = frame % 20000 > 17000;
        for (int channel = 0; channel < c.channels; ++channel) {
            state = state * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(state >> 8) / (1 << 24) - 0.5) *
                                 (0.5 + 0.5 * std::sin(seconds * 3));
            const double tone = 0.4 * std::sin(seconds * (440 + 110 * channel) * 2 * M_PI);
            const double value = silent ? 0 : (tone + noise * 0.2 * (channel + 1)) * full;
            const auto integer = static_cast<std::int64_t>(std::lround(value));
            samples[static_cast<std::size_t>(frame * c.channels + channel)] =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(integer) << (32 - c.bits));
        }
    }
    return samples;
}

std::optional<Md5Signature> encode(const fixtures::fs::path& path, const ThreadsCase& c,
                                   const std::vector<std::int32_t>& samples, int threads) {
    const PcmFormat format{
        .sample_rate = c.rate, .channels = c.channels, .bits = c.bits, .channel_mask = {}};
    const std::unique_ptr<PcmSink> sink =
        open_flac_encoder(path.string(), format, c.level, threads);
    // Blocks of an odd size, so that chunks fill across writes.
    const std::size_t block = std::size_t{10007} * static_cast<std::size_t>(c.channels);
    for (std::size_t at = 0; at < samples.size(); at += block)
        sink->write(std::span(samples).subspan(at, std::min(block, samples.size() - at)));
    sink->finish();
    return sink->signature();
}

class FlacEncoderThreads : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(FlacEncoderThreads, WriteTheBytesOfASingleEncoder) {
    const ThreadsCase& c = GetParam();
    fixtures::TempDir dir;
    const std::vector<std::int32_t> samples = varied_signal(c);
    const auto single = dir / "single.flac";
    const auto threaded = dir / "threaded.flac";

    const std::optional<Md5Signature> single_md5 = encode(single, c, samples, 1);
    const std::optional<Md5Signature> threaded_md5 = encode(threaded, c, samples, 3);

    EXPECT_TRUE(fixtures::read_bytes(single) == fixtures::read_bytes(threaded))
        << "the threaded stream differs from the single encoder's";
    ASSERT_TRUE(threaded_md5.has_value());
    EXPECT_EQ(single_md5, threaded_md5);
    EXPECT_EQ(fixtures::run_command({"flac", "-t", "--silent", threaded.string()}), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FlacEncoderThreads,
    ::testing::Values(
        ThreadsCase{"CdStereoWithAShortLastFrame", 44100, 2, 16, 3LL * 16384 + 100, 8},
        ThreadsCase{"WholeChunksOnly", 44100, 2, 16, 4LL * 8192, 8},
        ThreadsCase{"MonoPastThreeByteFrameNumbers", 44100, 1, 16, 1152LL * 2100 + 1000, 0},
        ThreadsCase{"SixChannels96k24Bit", 96000, 6, 24, 40000, 5},
        ThreadsCase{"EightChannels192k32Bit", 192000, 8, 32, 30000, 8},
        ThreadsCase{"RateSpelledOutInTheHeader20Bit", 12345, 2, 20, 60000, 3},
        ThreadsCase{"ShorterThanOneBlock", 48000, 2, 24, 1000, 8},
        // Loose mid-side stereo carries its choice across frames: one encoder takes it all.
        ThreadsCase{"LooseMidSideLevel", 44100, 2, 16, 50000, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// The threads this process runs, as the kernel lists them.
std::size_t running_threads() {
    const fixtures::fs::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Threads joined may stay listed for the moment they take to leave the kernel: looks again
// until the count is down to `expected`, a few hundred times at most.
std::size_t threads_once_settled(std::size_t expected) {
    std::size_t count = running_threads();
    for (int look = 0; look < 500 && count > expected; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = running_threads();
    }
    return count;
}

// A conversion stopped midway drops its sink unfinished: the workers end with it, and the
// stream is not taken for a finished one.
TEST(FlacEncoderThreadsStop, AnUnfinishedStreamLetsItsWorkersGo) {
    fixtures::TempDir dir;
    const ThreadsCase c{"", 44100, 2, 16, 200000, 8};
    const std::vector<std::int32_t> samples = varied_signal(c);
    const PcmFormat format{
        .sample_rate = c.rate, .channels = c.channels, .bits = c.bits, .channel_mask = {}};
    // A sanitizer's runtime starts a thread of its own with the process's first one: started
    // here, before counting, it is not taken for the encoder's.
    std::thread([] {}).join();
    std::size_t before = running_threads();
    for (std::size_t again = 0; again != before;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        again = std::exchange(before, running_threads());
    }
    std::unique_ptr<PcmSink> sink =
        open_flac_encoder((dir / "stopped.flac").string(), format, c.level, 4);
    EXPECT_EQ(running_threads(), before + 4) << "the encoder runs four workers";
    sink->write(samples);
    EXPECT_EQ(sink->signature(), std::nullopt) << "an unfinished stream has no MD5 signature";
    sink.reset();
    EXPECT_EQ(threads_once_settled(before), before) << "the workers outlive their sink";
}

}  // namespace
