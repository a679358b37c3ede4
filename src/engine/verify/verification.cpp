#include "verify/verification.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

#include "availability.h"
#include "codecs/audio_md5.h"
#include "codecs/channel_layout.h"
#include "codecs/ffmpeg/ffmpeg_sample_source.h"
#include "codecs/fingerprint.h"
#include "codecs/pcm_sources.h"
#include "cue/image_parts.h"
#include "engine/inspection.h"
#include "inputs/flac_stream_info.h"
#include "targets/target_outcome.h"

#include "dsp/pcm16_quantizer.h"
#include "verify/cd_wav_reference.h"

namespace {

constexpr std::size_t kPiece = 1 << 14;

// Hands out a source's samples in pieces of any size, so that two sources whose blocks differ
// can be compared in step.
template <typename Source, typename Sample>
class Cursor {
  public:
    explicit Cursor(Source& source) : source_(source) {}

    // Up to `most` samples; empty only at the end.
    std::span<const Sample> take(std::size_t most) {
        if (position_ == block_.size()) {
            block_ = source_.next_block();
            position_ = 0;
        }
        const std::size_t count = std::min(most, block_.size() - position_);
        const std::span<const Sample> piece = block_.subspan(position_, count);
        position_ += count;
        return piece;
    }

  private:
    Source& source_;
    std::span<const Sample> block_;
    std::size_t position_ = 0;
};

std::string position(long long sample, int channels) {
    return "frame " + std::to_string(sample / channels + 1) + ", channel " +
           std::to_string(sample % channels + 1);
}

std::string length_problem(long long output_frames, long long source_frames) {
    return "the output holds " + std::to_string(output_frames) + " frames, the source " +
           std::to_string(source_frames);
}

// Feeds every pair of samples, in step, to `differs(source_piece, output_piece, first_index)`,
// which answers where they differ; then checks that both end together.
template <typename SourceSample, typename SourceCursor, typename OutputCursor, typename Differs>
std::optional<std::string> compare_in_step(SourceCursor& source, OutputCursor& output, int channels,
                                           const RunControl& control, Differs differs) {
    long long index = 0;
    for (;;) {
        if (control.stop.stop_requested()) throw_stopped();
        const std::span<const SourceSample> expected = source.take(kPiece);
        if (expected.empty()) break;
        for (std::size_t done = 0; done < expected.size();) {
            const std::span<const std::int32_t> actual = output.take(expected.size() - done);
            if (actual.empty())
                return "the output ends at " + position(index, channels) + "; the source goes on";
            if (auto problem = differs(expected.subspan(done, actual.size()), actual, index))
                return problem;
            done += actual.size();
            index += static_cast<long long>(actual.size());
        }
    }
    long long extra = 0;
    for (std::span<const std::int32_t> rest; !(rest = output.take(kPiece)).empty();)
        extra += static_cast<long long>(rest.size());
    if (extra > 0) return length_problem((index + extra) / channels, index / channels);
    return std::nullopt;
}

// A WAV or FLAC output names the source's channel layout where the source has one; ALAC holds
// one layout per channel count, and the conversion's note says where that is another.
std::optional<std::string> layout_problem(const StreamInfo& source, const StreamInfo& written) {
    if (written.container == Container::mp4) return std::nullopt;
    const auto wanted = channel_layout(source.container, source.channels, source.channel_mask);
    const auto held = channel_layout(written.container, written.channels, written.channel_mask);
    if (!wanted || wanted == held) return std::nullopt;
    return "the output's channel layout is " + (held ? layout_name(*held) : "not named") +
           ", the source's " + layout_name(*wanted);
}

std::optional<std::string> channels_problem(int output_channels, int source_channels) {
    if (output_channels == source_channels) return std::nullopt;
    return "the output has " + std::to_string(output_channels) + " channels, the source " +
           std::to_string(source_channels);
}

std::optional<Md5Signature> stored_signature(const std::string& path) {
    const Result<FlacStreamInfo> info = read_flac_stream_info(path);
    if (!info.ok()) return std::nullopt;
    return info->md5;
}

// Whether the output holds the samples the conversion fingerprinted, read once to its end (a FLAC
// output's MD5 signature checked on the way).
bool holds_fingerprinted(IntegerSource& output, const SampleFingerprint& print,
                         const RunControl& control) {
    SampleFingerprinter hash(print.bits);
    for (;;) {
        if (control.stop.stop_requested()) throw_stopped();
        const std::span<const std::int32_t> block = output.next_block();
        if (block.empty()) break;
        hash.add(block);
    }
    return hash.fingerprint() == print;
}

std::optional<std::string> verify_lossless(const TargetRequest& request, const StreamInfo& written,
                                           const std::optional<SampleFingerprint>& print,
                                           const std::optional<Md5Signature>& signature) {
    const std::string& output_path = request.output_path;
    const StreamInfo& source = request.source;
    const RunControl& control = request.control;
    // Where the conversion fingerprinted the source's samples at the depth compared, the output
    // is compared with that, and the source is not read again; only a difference reads it, to
    // say where.
    if (print && print->bits <= written.bit_depth) {
        // A FLAC output's MD5 signature, where it is the one its encoder computed from the
        // samples the fingerprint covers, is not hashed again: matching prints prove it.
        const bool trusted = signature && written.container == Container::flac &&
                             stored_signature(output_path) == signature;
        const std::unique_ptr<IntegerSource> output = open_pcm_source(
            output_path, written, control, trusted ? Signature::trusted : Signature::checked);
        if (auto problem = channels_problem(output->format().channels, source.channels))
            return problem;
        if (auto problem = layout_problem(source, written)) return problem;
        if (holds_fingerprinted(*output, *print, control)) return std::nullopt;
    }
    // Where the same library wrote the output, this is what it reads back from the file, not what
    // it was handed.
    std::unique_ptr<IntegerSource> expected_source =
        open_pcm_source(request.input_path, source, control);
    if (request.track) expected_source = part_of(std::move(expected_source), request.track->range);
    const std::unique_ptr<IntegerSource> output_source =
        open_pcm_source(output_path, written, control);
    const int channels = expected_source->format().channels;
    if (auto problem = channels_problem(output_source->format().channels, channels)) return problem;
    if (auto problem = layout_problem(source, written)) return problem;
    // Where the output noted that it keeps fewer bits (ALAC holds 24), those are compared.
    const int bits = std::min(expected_source->format().bits, written.bit_depth);
    const int shift = 32 - bits;
    // libFLAC checks a FLAC output's MD5 signature against what it decodes, which is compared
    // with the source here; ffmpeg does not, so then the signature is compared with the source's.
    std::optional<FlacStreamInfo> flac;
    if (written.container == Container::flac && !SNDFILE_AVAILABLE) {
        Result<FlacStreamInfo> info = read_flac_stream_info(output_path);
        if (!info.ok()) return info.reason();
        flac = *info;
    }
    std::optional<AudioMd5> digest;
    if (flac) digest.emplace(flac->bits_per_sample);

    Cursor<IntegerSource, std::int32_t> from_source(*expected_source);
    Cursor<IntegerSource, std::int32_t> from_output(*output_source);
    const auto differs = [&](std::span<const std::int32_t> want, std::span<const std::int32_t> got,
                             long long first) -> std::optional<std::string> {
        if (digest) digest->add(want);
        for (std::size_t i = 0; i < want.size(); ++i)
            if ((want[i] >> shift) != (got[i] >> shift))
                return position(first + static_cast<long long>(i), channels) +
                       ": the output holds " + std::to_string(got[i] >> shift) + ", the source " +
                       std::to_string(want[i] >> shift);
        return std::nullopt;
    };
    if (auto problem =
            compare_in_step<std::int32_t>(from_source, from_output, channels, control, differs))
        return problem;
    if (flac && flac->md5 != std::array<unsigned char, 16>{} && digest->finish() != flac->md5)
        return "the MD5 signature in the FLAC stream information is not the source's";
    return std::nullopt;
}

// The output against the source's signal at 44100 Hz: each sample within the rounding (and the
// dither's one step) of its value, clipped at full scale as the quantiser clips.
std::optional<std::string> verify_cd_wav(const TargetRequest& request, const StreamInfo& written,
                                         const std::optional<SampleFingerprint>& written_print) {
    const std::string& output_path = request.output_path;
    const StreamInfo& source = request.source;
    const RunControl& control = request.control;
    // The conversion checked every sample against the signal as it wrote it: the output need
    // only hold those samples. Anything else makes the signal again, to say where.
    if (written_print) {
        const std::unique_ptr<IntegerSource> output =
            open_pcm_source(output_path, written, control);
        if (output->format().channels == source.channels && !layout_problem(source, written) &&
            holds_fingerprinted(*output, *written_print, control))
            return std::nullopt;
    }
    const CdReference reference = open_cd_reference(request);
    FloatSource& signal = *reference.signal;
    const std::unique_ptr<IntegerSource> output_source =
        open_pcm_source(output_path, written, control);
    const int channels = signal.format().channels;
    if (auto problem = channels_problem(output_source->format().channels, channels)) return problem;
    if (auto problem = layout_problem(source, written)) return problem;
    const bool dithered = reference.dithered;
    Cursor<FloatSource, float> from_signal(signal);
    Cursor<IntegerSource, std::int32_t> from_output(*output_source);
    const auto differs = [&](std::span<const float> want, std::span<const std::int32_t> got,
                             long long first) -> std::optional<std::string> {
        for (std::size_t i = 0; i < want.size(); ++i) {
            const double value = quantizer_target(want[i]);
            const int held = got[i] >> 16;
            if (!within_quantizer_reach(want[i], held, dithered))
                return position(first + static_cast<long long>(i), channels) +
                       ": the output holds " + std::to_string(held) + ", the source " +
                       std::to_string(std::lround(value)) +
                       (std::abs(held - value) > 32768 ? " (wrapped around)" : "");
        }
        return std::nullopt;
    };
    return compare_in_step<float>(from_signal, from_output, channels, control, differs);
}

}  // namespace

std::optional<std::string> verify_output(const TargetRequest& request,
                                         const TargetOutcome& converted) {
    try {
        const Result<StreamInfo> written =
            inspect_stream(request.output_path, format_facts(request.format).container);
        if (!written.ok()) return "the output cannot be read back: " + written.reason();
        if (request.format != FormatType::cd_wav)
            return verify_lossless(request, *written, converted.source_print,
                                   converted.output_signature);
        return verify_cd_wav(request, *written, converted.written_print);
    } catch (const ConversionStopped&) {
        throw;
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

std::string verified_note(FormatType format, std::optional<int> bits_written) {
    if (format == FormatType::cd_wav)
        return "Verified: the source's length and channels, no sample wrapped";
    if (bits_written)
        return "Verified: identical to the " + std::to_string(*bits_written) +
               "-bit samples written";
    return "Verified: identical audio";
}
