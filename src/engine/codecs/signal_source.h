#pragma once

// The one source interface: a decoded signal handed out block by block, so that no stage holds
// the whole signal. The lossless targets take interleaved 32-bit integers, every sample
// left-aligned (a b-bit value v arrives as v << (32 - b), libsndfile's "full-scale" form, so
// writers of any depth take the bits they need); the CD WAV path takes 32-bit floats.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codecs/pcm_format.h"

// What samples lost on their way into another form: the log's note, and the depth of what was
// written instead.
struct LossNote {
    std::string text;
    int bits_written = 24;
};

using Md5Signature = std::array<unsigned char, 16>;

// Whether a FLAC stream's MD5 signature is checked against the samples decoded, or trusted by a
// caller that knows the samples by other means.
enum class Signature { checked, trusted };

template <typename Sample>
class SignalSource {
  public:
    explicit SignalSource(const PcmFormat& format) : format_(format) {}
    virtual ~SignalSource() = default;
    SignalSource(const SignalSource&) = delete;
    SignalSource& operator=(const SignalSource&) = delete;

    const PcmFormat& format() const { return format_; }

    // The next block, a whole number of frames, valid until the next call; empty at the end.
    // Throws std::runtime_error with the reason when the signal cannot be read whole: damage,
    // a cut, a change of format inside the stream, a checksum that does not match.
    virtual std::span<const Sample> next_block() = 0;

    // next_block's block in a vector of its own, for a caller that keeps it past the next call (a
    // reader on another thread); `spent`, a block given back, lends its memory. A source that
    // builds its blocks in a vector hands that one over instead of a copy.
    virtual std::vector<Sample> take_block(std::vector<Sample> spent) {
        const std::span<const Sample> block = next_block();
        spent.assign(block.begin(), block.end());
        return spent;
    }

    // What the samples lost on their way into this form (float samples rounded to integers);
    // none when nothing was lost. Asked once the end is reached.
    virtual std::optional<LossNote> loss_note() const { return std::nullopt; }

    // The block next_block gave last, as little-endian bytes of (bits + 7) / 8 each, where the
    // source packed them anyway (a FLAC's MD5 check does); empty where it did not. For a depth of
    // 16, 24 or 32 bits these are a WAV file's data.
    virtual std::span<const unsigned char> packed_block() const { return {}; }

  private:
    PcmFormat format_;
};

using IntegerSource = SignalSource<std::int32_t>;
using FloatSource = SignalSource<float>;

// Where the lossless targets put the samples: an encoder or a file writer.
class PcmSink {
  public:
    virtual ~PcmSink() = default;
    // Takes a block of interleaved left-aligned samples. Throws with the reason on failure.
    virtual void write(std::span<const std::int32_t> samples) = 0;
    // The same block with the source's packed bytes of it (SignalSource::packed_block), which a
    // sink that stores exactly those bytes writes as they are; the others take the samples.
    virtual void write_packed(std::span<const std::int32_t> samples,
                              std::span<const unsigned char> packed) {
        (void)packed;
        write(samples);
    }
    // Completes the output. Throws with the reason on failure.
    virtual void finish() = 0;
    // What the output could not hold of the samples it was given; none when nothing was lost.
    virtual std::optional<LossNote> loss_note() const { return std::nullopt; }
    // The MD5 signature of the samples the encoder stored in the output, once finished; none
    // where it stores none or did not compute it.
    virtual std::optional<Md5Signature> signature() const { return std::nullopt; }
};
