/*
 * Decodes a FLAC file into interleaved integer samples by driving libFLAC one step at a time.
 * open_flac_source first reads the metadata into a DecodeState, then chooses between several range
 * decoders and a single FlacSource, and may wrap the result in a signature check. libFLAC reports
 * through callbacks that share the DecodeState: metadata lands there before a FlacSource exists,
 * while frames are passed on to the source that the state points at. Trouble found in a callback
 * is stored there as text, and next_block raises it as an exception once libFLAC has returned.
 */
#include "codecs/flac/flac_source.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include "codecs/audio_md5.h"
#include "codecs/channel_layout.h"
#include "codecs/flac/flac_frame_samples.h"
#include "codecs/flac/ranged_flac_source.h"
#include "codecs/read_ahead_source.h"
#include "common/text_util.h"
#include "engine/batch.h"

namespace {

// Enough frames per block that the writers' per-call cost vanishes.
constexpr std::size_t kBlockFrames = 1 << 14;

// Decoders enough to keep the writer busy; each holds a few ranges of samples.
constexpr int MAX_RANGE_DECODERS = 4;

// Lets unique_ptr release the decoder through libFLAC, so every early return in open_flac_source
// frees it.
struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

using Decoder = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;

class FlacSource;

// What the callbacks fill in: the stream information first, the frames once the source exists.
struct DecodeState {
    // Stays false when the metadata ends without a STREAMINFO block; the other stream fields mean
    // nothing until it is true.
    bool have_info = false;
    PcmFormat format;
    std::array<unsigned char, 16> md5{};  // all zero when the encoder did not compute it
    // Samples per channel as STREAMINFO declares them; 0 means the length is unknown and turns off
    // the length checks.
    long long total = 0;
    // The first reason to stop; empty means nothing has gone wrong, and next_block tests it after
    // each step.
    std::string failure;
    // Held back rather than reported at once: take_frame turns it into a failure only if another
    // frame arrives.
    bool lost_sync = false;
    FlacSource* source = nullptr;
};

class FlacSource : public IntegerSource {
  public:
    // The callbacks write into state, so the source owns it; it moves, its address does not.
    FlacSource(std::unique_ptr<DecodeState> state, Decoder decoder)
        : IntegerSource(state->format),
          state_(std::move(state)),
          decoder_(std::move(decoder)),
          total_(state_->total),
          failure_(state_->failure) {
        // Until this is set, on_frame aborts decoding, so no frame may be processed before the
        // source exists. The pointer also ties the state to this object's address.
        state_->source = this;
    }

    // The block's vector only grows (by a frame now and then), so its samples are written once,
    // never zeroed first.
    std::span<const std::int32_t> next_block() override {
        filled_ = 0;
        // Whole FLAC frames are added until the target is reached, so a block can overshoot by
        // less than one frame. In stereo the target is 32768 samples: frames of 4608 add 9216
        // each, and the loop stops after four, with 36864.
        while (filled_ < kBlockFrames * channels() && !ended_) {
            // on_error cannot stop libFLAC itself, so a step that returns success may still have
            // left a reason in failure_.
            if (!FLAC__stream_decoder_process_single(decoder_.get()) || !failure_.empty()) fail();
            if (FLAC__stream_decoder_get_state(decoder_.get()) ==
                FLAC__STREAM_DECODER_END_OF_STREAM)
                finish();
        }
        // The last samples may come back as a short block; the call after that finds ended_ set
        // and returns an empty span, which marks the end. The span points into block_, so the next
        // call overwrites it.
        return {block_.data(), filled_};
    }

    // Decodes straight into the caller's used vector to reuse its memory, then gives that vector
    // away. The resize cuts off old samples beyond filled_, and block_ is left empty.
    std::vector<std::int32_t> take_block(std::vector<std::int32_t> spent) override {
        block_ = std::move(spent);
        next_block();
        block_.resize(filled_);
        return std::exchange(block_, {});
    }

    // Called back by libFLAC for every decoded frame.
    bool take_frame(const FLAC__Frame& frame, const FLAC__int32* const buffer[]) {
        if (state_->lost_sync) return refuse("the FLAC stream is damaged: lost sync");
        const FLAC__FrameHeader& header = frame.header;
        const PcmFormat& expected = format();
        // decoded_ does not include this frame yet, so the message names the position where the
        // change begins.
        const std::string where = " after " + std::to_string(decoded_) + " frames";
        if (static_cast<int>(header.channels) != expected.channels)
            return refuse("the stream changes from " + std::to_string(expected.channels) + " to " +
                          std::to_string(header.channels) + " channels" + where);
        if (static_cast<int>(header.bits_per_sample) != expected.bits)
            return refuse("the stream changes from " + std::to_string(expected.bits) + " to " +
                          std::to_string(header.bits_per_sample) + " bits" + where);
        if (static_cast<int>(header.sample_rate) != expected.sample_rate)
            return refuse("the stream changes from " + std::to_string(expected.sample_rate) +
                          " Hz to " + std::to_string(header.sample_rate) + " Hz" + where);
        decoded_ += header.blocksize;
        // Checked before anything is copied, so samples past the declared length never reach
        // block_.
        if (total_ > 0 && decoded_ > total_)
            return refuse("the stream holds more than the " + std::to_string(total_) +
                          " frames its header declares");
        const std::size_t end = filled_ + header.blocksize * channels();
        if (block_.size() < end) block_.resize(end);
        interleave_frame(header, buffer, block_.data() + filled_);
        filled_ = end;
        return true;
    }

  private:
    std::size_t channels() const { return static_cast<std::size_t>(format().channels); }

    // Keeps the first reason only. The false travels through on_frame as an abort, which makes the
    // processing call fail and brings next_block to fail().
    bool refuse(std::string reason) {
        if (failure_.empty()) failure_ = std::move(reason);
        return false;
    }

    [[noreturn]] void fail() {
        // Empty here means libFLAC stopped without any callback complaining, so its own state is
        // the only explanation left.
        if (failure_.empty())
            failure_ = "the FLAC decoder stopped: " +
                       status_words(FLAC__stream_decoder_get_resolved_state_string(decoder_.get()),
                                    "FLAC__STREAM_DECODER_");
        throw std::runtime_error(failure_);
    }

    void finish() {
        ended_ = true;
        // Catches a cut file: with 100000 declared and 98304 decoded this throws, and samples
        // gathered in the current block are not returned.
        if (total_ > 0 && decoded_ < total_)
            throw std::runtime_error("the file ends after " + std::to_string(decoded_) + " of " +
                                     std::to_string(total_) + " frames");
    }

    // Declared before decoder_ and failure_: the reference binds to a string inside it, and the
    // decoder, which holds its raw address, is destroyed first.
    std::unique_ptr<DecodeState> state_;
    Decoder decoder_;
    long long total_;
    long long decoded_ = 0;
    bool ended_ = false;
    std::string& failure_;  // the callbacks' first complaint
    std::vector<std::int32_t> block_;
    std::size_t filled_ = 0;  // the samples of block_ that belong to the current block
};

FLAC__StreamDecoderWriteStatus on_frame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* data) {
    auto* state = static_cast<DecodeState*>(data);
    if (!state->source || !state->source->take_frame(*frame, buffer))
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// The layout flac names for a WAVE_FORMAT_EXTENSIBLE source.
std::optional<std::uint32_t> channel_mask_of(const FLAC__StreamMetadata_VorbisComment& comments) {
    // The first comment that yields a mask wins; with none, open_flac_source falls back to a mask
    // based on the channel count.
    for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
        const std::string_view entry(reinterpret_cast<const char*>(comments.comments[i].entry),
                                     comments.comments[i].length);
        if (const auto mask = channel_mask_of_comment(entry)) return mask;
    }
    return std::nullopt;
}

void on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data) {
    auto* state = static_cast<DecodeState*>(data);
    if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
        const auto& info = block->data.stream_info;
        state->have_info = true;
        state->format.sample_rate = static_cast<int>(info.sample_rate);
        state->format.channels = static_cast<int>(info.channels);
        state->format.bits = static_cast<int>(info.bits_per_sample);
        state->total = static_cast<long long>(info.total_samples);
        std::copy(std::begin(info.md5sum), std::end(info.md5sum), state->md5.begin());
    } else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
        state->format.channel_mask = channel_mask_of(block->data.vorbis_comment);
    }
}

void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
    auto* state = static_cast<DecodeState*>(data);
    // Lost sync is damage only when frames follow: at the end it is a cut (the frame count tells)
    // or bytes after the last frame (an ID3v1 tag, say).
    if (status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC) {
        state->lost_sync = true;
        return;
    }
    // A later error is often a consequence of the first, so the first is kept.
    if (state->failure.empty())
        state->failure = "the FLAC stream is damaged: " +
                         status_words(FLAC__StreamDecoderErrorStatusString[status],
                                      "FLAC__STREAM_DECODER_ERROR_STATUS_");
}

// Checks the stream's MD5 signature as the samples pass.
class Md5CheckedSource : public IntegerSource {
  public:
    Md5CheckedSource(std::unique_ptr<IntegerSource> inner, const std::array<unsigned char, 16>& md5,
                     bool hash_thread)
        : IntegerSource(inner->format()),
          inner_(std::move(inner)),
          expected_(md5),
          digest_(format().bits, hash_thread) {}

    // Passes blocks through unchanged while hashing them. A mismatch can only show at the end,
    // when the consumer already has all the samples, so the consumer must treat a late exception
    // as failure of the whole signal.
    std::span<const std::int32_t> next_block() override {
        const std::span<const std::int32_t> block = inner_->next_block();
        if (block.empty()) {
            // Cleared so that packed_block does not go on offering the previous block's bytes
            // after the end.
            packed_ = {};
            if (digest_.finish() != expected_)
                throw std::runtime_error(
                    "the decoded audio does not match the file's MD5 signature");
            return block;
        }
        digest_.add(block);
        // Refreshed with each block, so packed_block describes the block returned last.
        packed_ = digest_.packed();
        return block;
    }

    std::span<const unsigned char> packed_block() const override { return packed_; }

  private:
    std::unique_ptr<IntegerSource> inner_;
    std::array<unsigned char, 16> expected_;
    AudioMd5 digest_;
    std::span<const unsigned char> packed_;
};

}  // namespace

Result<std::unique_ptr<IntegerSource>> open_flac_source(const std::string& path,
                                                        DecoderThread thread, Signature signature) {
    using Answer = Result<std::unique_ptr<IntegerSource>>;
    Decoder decoder(FLAC__stream_decoder_new());
    if (!decoder) return Answer::failure("out of memory");
    auto state = std::make_unique<DecodeState>();
    // libFLAC delivers only STREAMINFO by default; without this call on_metadata would see no
    // comments and no channel mask.
    FLAC__stream_decoder_set_metadata_respond(decoder.get(), FLAC__METADATA_TYPE_VORBIS_COMMENT);
    // The callbacks get the raw address of the state, which stays the same when the unique_ptr is
    // later moved into FlacSource.
    const FLAC__StreamDecoderInitStatus init = FLAC__stream_decoder_init_file(
        decoder.get(), path.c_str(), on_frame, on_metadata, on_error, state.get());
    if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return Answer::failure("cannot open the file: " +
                               status_words(FLAC__StreamDecoderInitStatusString[init],
                                            "FLAC__STREAM_DECODER_INIT_STATUS_"));
    if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()) || !state->have_info)
        return Answer::failure(state->failure.empty() ? "not a FLAC file" : state->failure);
    // Reading the metadata can succeed although on_error recorded damage on the way.
    if (!state->failure.empty()) return Answer::failure(state->failure);
    if (!state->format.channel_mask)
        state->format.channel_mask = flac_channel_mask(state->format.channels);
    // Copied now because state may be moved into FlacSource before the signature is needed.
    const std::array<unsigned char, 16> md5 = state->md5;
    std::unique_ptr<IntegerSource> source;
    FLAC__uint64 audio_start = 0;
    // With the metadata consumed, the decode position is the byte offset where the first frame
    // starts, which the range decoders need.
    if (thread == DecoderThread::ranges &&
        FLAC__stream_decoder_get_decode_position(decoder.get(), &audio_start))
        source = open_ranged_flac_source(path, {state->format, state->total, audio_start},
                                         std::min(default_jobs(), MAX_RANGE_DECODERS), [path]() {
                                             // Opens an ordinary single decoder on demand. It
                                             // skips the signature because the check below already
                                             // wraps whatever source is chosen here.
                                             Result<std::unique_ptr<IntegerSource>> one =
                                                 open_flac_source(path, DecoderThread::own,
                                                                  Signature::trusted);
                                             if (!one.ok()) throw std::runtime_error(one.reason());
                                             return one.take();
                                         });
    // No ranged source was made, so the decoder opened above carries on from the first frame.
    if (!source) {
        source = std::make_unique<FlacSource>(std::move(state), std::move(decoder));
        if (thread != DecoderThread::callers) source = read_ahead(std::move(source));
    }
    if (signature == Signature::checked && md5 != std::array<unsigned char, 16>{})
        source = std::make_unique<Md5CheckedSource>(std::move(source), md5,
                                                    thread != DecoderThread::callers);
    return source;
}
