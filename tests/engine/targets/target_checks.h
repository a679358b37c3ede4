#pragma once

// Sources and sample comparisons shared by the target tests; every file is decoded by ffmpeg,
// not by us.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/formats.h"
#include "engine/inspection.h"
#include "support/fixtures.h"
#include "targets/run_target.h"

namespace target_checks {

// A source with extension ext (".wav", ".flac" or ".m4a") holding the WAV's audio, next to it:
// the WAV itself, or "song.flac" made by the flac tool, or "song.m4a" made by ffmpeg.
inline fixtures::fs::path encode_as(const fixtures::fs::path& wav, const std::string& ext) {
    if (ext == ".wav") return wav;
    const auto path = wav.parent_path() / ("song" + ext);
    return ext == ".flac" ? fixtures::make_flac(wav, path) : fixtures::make_alac(wav, path);
}

// The format's target on a file inspected as the driver inspects it.
inline TargetOutcome run_target(FormatType format, const std::string& input,
                                const std::string& output) {
    const Result<StreamInfo> source = inspect_stream(input);
    if (!source.ok()) return target_failure(source.reason());
    TargetRequest request;
    request.format = format;
    request.input_path = input;
    request.source = *source;
    request.output_path = output;
    return ::run_target(request);
}

// A target suite's source: a WAV of a sine made for the case, then in the container of `ext`.
struct SourceCase {
    const char* ext;  // ".wav", ".flac" or ".m4a"
    int rate;
    int channels;
    fixtures::WavEncoding encoding;
};

// A row of a target suite's table: its name (the test's), its source, and what the suite
// expects of the output.
template <class Expected>
struct TargetCase {
    const char* name;
    SourceCase source;
    Expected expected;
    friend std::ostream& operator<<(std::ostream& out, const TargetCase& c) {
        return out << c.name;
    }
};

// What a suite that checks the output against the source's audio alone expects.
struct NothingMore {};

// The one skeleton of the target suites: each case's source made in a folder of its own and
// converted by the format's target as the driver runs it, into output_name beside it. A table
// names its tests with ::testing::PrintToStringParamName(), by the cases' names.
template <class Expected>
class TargetSuite : public ::testing::TestWithParam<TargetCase<Expected>> {
  protected:
    TargetOutcome convert(FormatType format, const std::string& output_name, double seconds = 0.3) {
        const SourceCase& source = this->GetParam().source;
        wav_ = fixtures::make_wav(dir_.path(), "source.wav", source.rate, source.channels,
                                  source.encoding, seconds);
        output_ = dir_ / output_name;
        return run_target(format, encode_as(wav_, source.ext).string(), output_.string());
    }

    fixtures::TempDir dir_;
    fixtures::fs::path wav_;  // the audio the source holds, as a WAV
    fixtures::fs::path output_;
};

// The target wrote its output; otherwise its reason.
inline ::testing::AssertionResult written(const TargetOutcome& outcome) {
    if (!outcome.failure) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed: " << *outcome.failure;
}

// ffprobe sees the first audio stream with this codec, sample rate and channel count.
inline ::testing::AssertionResult stream_is(const fixtures::fs::path& path,
                                            const std::string& codec, int rate, int channels) {
    const std::string seen = fixtures::probe_stream(path, "codec_name") + " " +
                             fixtures::probe_stream(path, "sample_rate") + " " +
                             fixtures::probe_stream(path, "channels");
    const std::string expected =
        codec + " " + std::to_string(rate) + " " + std::to_string(channels);
    if (seen == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "stream " << seen << ", expected " << expected;
}

// Both files decode to the same integer samples (ffmpeg's full-scale 32-bit view of any depth).
inline ::testing::AssertionResult same_samples(const fixtures::fs::path& expected,
                                               const fixtures::fs::path& actual) {
    const std::vector<std::int32_t> a = fixtures::decode_s32(expected);
    const std::vector<std::int32_t> b = fixtures::decode_s32(actual);
    if (a.empty()) return ::testing::AssertionFailure() << expected << " decodes to nothing";
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " samples against " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return ::testing::AssertionFailure()
                   << "sample " << i << ": " << a[i] << " against " << b[i];
    return ::testing::AssertionSuccess();
}

// The float file holds exactly integer / 2^(bits-1) of the integer file's samples.
inline ::testing::AssertionResult floats_of_integers(const fixtures::fs::path& integers,
                                                     const fixtures::fs::path& floats) {
    const std::vector<std::int32_t> a = fixtures::decode_s32(integers);
    const std::vector<float> b = fixtures::decode_f32(floats);
    if (a.empty()) return ::testing::AssertionFailure() << integers << " decodes to nothing";
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " samples against " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (static_cast<double>(b[i]) != std::ldexp(static_cast<double>(a[i]), -31))
            return ::testing::AssertionFailure()
                   << "sample " << i << ": " << a[i] << " against float " << b[i];
    return ::testing::AssertionSuccess();
}

}  // namespace target_checks
