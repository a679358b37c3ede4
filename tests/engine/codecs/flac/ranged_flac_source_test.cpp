// A FLAC stream decoded in ranges, on several decoders, hands on exactly the samples the reference
// decoder gives, for odd streams (block sizes from 16 to 65535, one to eight channels, depths from
// 4 to 32 bits, with a seek table and without), and fails as the one decoder fails, with the same
// words, where the stream is cut, damaged, longer or shorter than it says, or its MD5 is wrong.
#include "codecs/flac/ranged_flac_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "availability.h"
#include "codecs/flac/flac_source.h"
#include "inputs/flac_stream_info.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Each case is written as a WAV file, encoded with the flac command line tool, and read back
// through the sources under test, in a temporary folder. An odd stream is read twice, once by the
// ranges with a fallback that throws and once through open_flac_source, and both results must
// equal the reference samples. The damage tests spoil one eight second stream and open it under
// two DecoderThread values. Failures travel as text in Decoded, so a stream that will not open and
// one that breaks off midway are compared in the same way.
struct OddCase {
    // Becomes part of the test's name, where gtest takes only ASCII letters, digits and
    // underscores.
    const char* name;
    int rate;
    int channels;
    int bits;
    double seconds;
    std::vector<std::string> flac_options;
    bool id3v1 = false;  // a tag after the last frame, as some taggers leave one
    friend std::ostream& operator<<(std::ostream& out, const OddCase& c) { return out << c.name; }
};

// Appends the low `bytes` bytes of the value, lowest first, as WAV wants them: 0xfffe in two bytes
// becomes fe ff. Higher bytes are dropped, so a negative sample cast to unsigned keeps its two's
// complement form at any width.
void put(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A WAVE_FORMAT_EXTENSIBLE file of `bits` valid bits in whole bytes, which flac takes at any depth:
// a tone under noise that changes strength, so that frames differ in size and kind.
fs::path write_odd_wav(const fs::path& path, const OddCase& c) {
    // Rounds up to whole bytes: 4 bits take 1 byte, 12 take 2, 20 take 3.
    const int width = (c.bits + 7) / 8;
    const auto frames = static_cast<long long>(c.seconds * c.rate);
    std::string data;
    data.reserve(static_cast<std::size_t>(frames * c.channels * width));
    // A fixed start, so each run writes the same samples for the same case.
    std::uint32_t state = 2024;
    const double full = std::ldexp(1.0, c.bits - 1) - 1;
    for (long long frame = 0; frame < frames; ++frame) {
        const double t = static_cast<double>(frame) / c.rate;
        for (int channel = 0; channel < c.channels; ++channel) {
            // Unsigned arithmetic wraps at 32 bits, which the generator relies on. One state runs
            // through all channels, so their noise differs.
            state = state * 1664525u + 1013904223u;
            // The top 24 bits over 2^24 give 0 up to 1, then centred on zero. The second factor
            // swings between 0.2 and 1.0.
            const double noise =
                (static_cast<double>(state >> 8) / (1 << 24) - 0.5) * (0.6 + 0.4 * std::sin(t * 2));
            // The peak is at most 0.5 + 0.4 × 0.5 = 0.7 of full scale, so no sample overflows its
            // depth. Each channel's tone is 70 Hz above the one before.
            const double value =
                (0.5 * std::sin(t * (300 + 70 * channel) * 2 * M_PI) + 0.4 * noise) * full;
            // Valid bits sit at the top of their container, so a 12-bit sample moves up by 4: -1
            // becomes 0xfffffff0 and is stored as f0 ff. The cast comes before the shift so that
            // unsigned bits are shifted, not a negative number.
            const auto sample = static_cast<std::uint32_t>(std::lround(value))
                                << (8 * width - c.bits);
            put(data, sample, width);
        }
    }
    std::string fmt;
    put(fmt, 0xfffe, 2);
    put(fmt, static_cast<std::uint32_t>(c.channels), 2);
    put(fmt, static_cast<std::uint32_t>(c.rate), 4);
    put(fmt, static_cast<std::uint32_t>(c.rate * c.channels * width), 4);
    put(fmt, static_cast<std::uint32_t>(c.channels * width), 2);
    put(fmt, static_cast<std::uint32_t>(8 * width), 2);
    // Counts the bytes of the extension that follows: 2 for the valid bits, 4 for the channel mask
    // and 16 for the format identifier.
    put(fmt, 22, 2);
    put(fmt, static_cast<std::uint32_t>(c.bits), 2);
    put(fmt, 0, 4);
    // The length is given because the literal holds zero bytes; without it the string would end
    // after its first byte.
    fmt += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);
    std::string file = "RIFF";
    // Counts what follows this field: 4 for "WAVE", then each chunk with its 8-byte header. With
    // the 40-byte fmt chunk that is 60 plus the samples.
    put(file, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size()), 4);
    file += "WAVEfmt ";
    put(file, static_cast<std::uint32_t>(fmt.size()), 4);
    file += fmt + "data";
    put(file, static_cast<std::uint32_t>(data.size()), 4);
    fixtures::write_bytes(path, file + data);
    return path;
}

fs::path encode(const fs::path& wav, const fs::path& flac,
                const std::vector<std::string>& options) {
    // --lax lets flac write streams outside its streamable subset, such as blocks of 65535 at 44.1
    // kHz. The caller's options come after these and before the file names.
    std::vector<std::string> args{"flac", "--silent", "--force", "--lax", "--channel-map=none"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", flac.string(), wav.string()});
    if (fixtures::run_command(args) != 0) throw std::runtime_error("flac could not encode");
    return flac;
}

// Every sample, or the words the source failed with.
struct Decoded {
    std::vector<std::int32_t> samples;
    std::string failure;
};

Decoded read_all(IntegerSource& source) {
    Decoded decoded;
    try {
        // An empty block ends the stream. Samples gathered before a failure are kept beside its
        // words.
        for (std::span<const std::int32_t> block; !(block = source.next_block()).empty();)
            decoded.samples.insert(decoded.samples.end(), block.begin(), block.end());
    } catch (const std::runtime_error& error) {
        decoded.failure = error.what();
    }
    return decoded;
}

Decoded decode(const fs::path& path, DecoderThread thread) {
    Result<std::unique_ptr<IntegerSource>> source = open_flac_source(path.string(), thread);
    // A failure to open gets its own prefix, so it cannot pass for the same words thrown while
    // reading.
    if (!source.ok()) return {{}, "not opened: " + source.reason()};
    return read_all(**source);
}

// Where the first frame begins: after "fLaC" and the metadata blocks, the last one flagged.
std::uint64_t audio_start(const fs::path& path) {
    const std::string bytes = fixtures::read_bytes(path);
    std::size_t at = 4;
    for (bool last = false; !last;) {
        last = (static_cast<unsigned char>(bytes.at(at)) & 0x80) != 0;
        // The length is 24 bits, highest byte first, and leaves out the 4-byte block header. A
        // first block of 34 bytes puts the next one at 4 + 4 + 34 = 42.
        const std::size_t length = static_cast<unsigned char>(bytes[at + 1]) << 16 |
                                   static_cast<unsigned char>(bytes[at + 2]) << 8 |
                                   static_cast<unsigned char>(bytes[at + 3]);
        at += 4 + length;
    }
    return at;
}

// The ranges alone, with no one decoder to fall back on.
std::unique_ptr<IntegerSource> ranges_only(const fs::path& path) {
    const Result<FlacStreamInfo> info = read_flac_stream_info(path.string());
    if (!info.ok()) return nullptr;
    RangedFlacStream stream;
    stream.format = {info->sample_rate, info->channels, info->bits_per_sample, std::nullopt};
    stream.total_frames = info->total_samples;
    stream.audio_start = audio_start(path);
    // A fallback during reading would surface as Decoded::failure, since read_all catches this
    // exception, so a correct result cannot hide it.
    return open_ranged_flac_source(
        path.string(), stream, 3, []() -> std::unique_ptr<IntegerSource> {
            throw std::runtime_error("the ranges fell back on one decoder");
        });
}

class RangedFlacOddStreams : public ::testing::TestWithParam<OddCase> {
  protected:
    void SetUp() override {
        flac_ = encode(write_odd_wav(dir_ / "in.wav", GetParam()), dir_ / "in.flac",
                       GetParam().flac_options);
        reference_ = fixtures::decode_s32(flac_);
        // An ID3v1 tag is 128 bytes, "TAG" and 125 more. It is added after the reference is
        // decoded, so the reference decoder does not meet it.
        if (GetParam().id3v1)
            fixtures::write_bytes(flac_,
                                  fixtures::read_bytes(flac_) + "TAG" + std::string(125, ' '));
    }
    fixtures::TempDir dir_;
    fs::path flac_;
    std::vector<std::int32_t> reference_;  // flac -d's samples
};

TEST_P(RangedFlacOddStreams, HandsOnWhatTheReferenceDecoderGives) {
    const std::vector<std::int32_t>& reference = reference_;
    // Two empty results would compare equal and prove nothing.
    ASSERT_FALSE(reference.empty());

    const std::unique_ptr<IntegerSource> ranges = ranges_only(flac_);
    ASSERT_TRUE(ranges) << "the stream is long enough for ranges";
    const Decoded ranged = read_all(*ranges);
    EXPECT_EQ(ranged.failure, "");
    EXPECT_TRUE(ranged.samples == reference);

    const Decoded checked = decode(flac_, DecoderThread::ranges);
    EXPECT_EQ(checked.failure, "");
    EXPECT_TRUE(checked.samples == reference);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RangedFlacOddStreams,
    ::testing::Values(OddCase{"blocks_of_16", 44100, 2, 16, 7, {"-b", "16"}},
                      OddCase{"blocks_of_65535", 44100, 2, 16, 10, {"-b", "65535"}},
                      OddCase{"blocks_of_1152_level_8", 44100, 2, 16, 7, {"-8", "-b", "1152"}},
                      OddCase{"mono_4_bits", 48000, 1, 4, 12, {}},
                      OddCase{"three_channels_12_bits", 44100, 3, 12, 6, {}},
                      OddCase{"six_channels_20_bits", 48000, 6, 20, 4, {}},
                      OddCase{"eight_channels_24_bits", 48000, 8, 24, 3, {}},
                      OddCase{"stereo_32_bits", 96000, 2, 32, 4, {}},
                      OddCase{"no_seek_table", 96000, 2, 24, 4, {"--no-seektable"}},
                      OddCase{"dense_seek_table", 96000, 2, 24, 4, {"-S", "1s"}},
                      OddCase{"id3v1_after_the_frames", 44100, 2, 16, 7, {}, true}),
    [](const ::testing::TestParamInfo<OddCase>& info) { return std::string(info.param.name); });

// What is done to a good stream, and whether the one decoder then fails on it.
struct Damage {
    const char* name;
    // A plain function pointer, so the lambdas below may capture nothing.
    void (*apply)(const fs::path& flac);
    friend std::ostream& operator<<(std::ostream& out, const Damage& d) { return out << d.name; }
};

void overwrite(const fs::path& path, std::size_t at, const std::string& bytes) {
    std::string file = fixtures::read_bytes(path);
    file.replace(at, bytes.size(), bytes);
    fixtures::write_bytes(path, file);
}

// The 36-bit total in the stream information, at bytes 21 to 25 of the file.
void declare_total(const fs::path& path, long long total) {
    std::string bytes(5, '\0');
    const std::string file = fixtures::read_bytes(path);
    // Byte 21 is shared: its upper four bits belong to the sample depth and must survive, its
    // lower four are the top of the total.
    bytes[0] = static_cast<char>((file[21] & 0xf0) | ((total >> 32) & 0x0f));
    // Highest byte first: 300000 is 0x000493e0 and goes to bytes 22 to 25 as 00 04 93 e0.
    for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<char>(total >> (8 * (3 - i)));
    overwrite(path, 21, bytes);
}

// The stream they are applied to has 8 × 44100 = 352800 frames, so the declared totals of 300000
// and 400000 fall on either side of the truth. Changing the length or rate in the test below means
// choosing these again.
const Damage DAMAGES[] = {
    {"cut_in_the_middle",
     [](const fs::path& flac) { fs::resize_file(flac, fs::file_size(flac) / 2); }},
    {"cut_near_the_end",
     [](const fs::path& flac) { fs::resize_file(flac, fs::file_size(flac) - 1000); }},
    {"damaged_frame_in_the_middle",
     [](const fs::path& flac) {
         overwrite(flac, fs::file_size(flac) / 2, std::string(40, '\x5a'));
     }},
    {"damaged_frame_near_the_start",
     [](const fs::path& flac) { overwrite(flac, audio_start(flac) + 30000, "\x01\x02\x03\x04"); }},
    {"wrong_md5",
     [](const fs::path& flac) {
         // The MD5 fills bytes 26 to 41. Only its sixth byte is written, so the frames themselves
         // still decode.
         overwrite(flac, 26 + 5, std::string(1, static_cast<char>(0x42)));
     }},
    {"fewer_frames_declared", [](const fs::path& flac) { declare_total(flac, 300000); }},
    {"more_frames_declared", [](const fs::path& flac) { declare_total(flac, 400000); }},
};

class RangedFlacDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(RangedFlacDamage, FailsAsTheOneDecoderFails) {
    const fixtures::TempDir dir;
    const fs::path flac = encode(
        write_odd_wav(dir / "in.wav", {"damage", 44100, 2, 16, 8, {}, false}), dir / "in.flac", {});
    GetParam().apply(flac);

    const Decoded one = decode(flac, DecoderThread::callers);
    const Decoded ranged = decode(flac, DecoderThread::ranges);
    // Without this, damage that broke neither decoder would pass, as two empty failures are equal.
    EXPECT_NE(one.failure, "");
    EXPECT_EQ(ranged.failure, one.failure);
}

INSTANTIATE_TEST_SUITE_P(Streams, RangedFlacDamage, ::testing::ValuesIn(DAMAGES),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
