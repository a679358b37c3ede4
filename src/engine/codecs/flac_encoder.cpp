/*
 * Encodes left-aligned 32-bit interleaved samples into a FLAC file through libFLAC's stream
 * encoder, which sends its bytes, seeks and position queries back through static callbacks to an
 * OutputFile. An exception must not unwind through libFLAC's C code, so a callback stores it and
 * returns an error status, and the method that called libFLAC rethrows it. Construction already
 * writes the stream header, then write() takes samples in order. finish() comes last: it writes
 * the remaining samples, completes the header and closes the file, and the signature exists only
 * from then on.
 */
#include "codecs/flac_encoder.h"

#include <algorithm>
#include <iterator>

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

#include "codecs/channel_layout.h"
#include "codecs/output_file.h"

namespace {

// Room for tags written afterwards, so small ones need no rewrite of the file; the flac tool
// leaves the same.
constexpr unsigned PADDING_BYTES = 8192;

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};
struct BlockDeleter {
    void operator()(FLAC__StreamMetadata* block) const { FLAC__metadata_object_delete(block); }
};

class FlacEncoder : public PcmSink {
  public:
    // The file is opened and emptied before anything else is set up, so a constructor that throws
    // later leaves an empty or partial file behind.
    FlacEncoder(const std::string& path, const PcmFormat& format, int level)
        : file_(path),
          padding_(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING)),
          encoder_(FLAC__stream_encoder_new()),
          shift_(32 - format.bits),
          channels_(static_cast<std::size_t>(format.channels)) {
        if (!encoder_ || !padding_) throw std::runtime_error("out of memory");
        FLAC__StreamEncoder* e = encoder_.get();
        padding_->length = PADDING_BYTES;
        std::vector<FLAC__StreamMetadata*> blocks;
        // The layout the source named travels as the comment the reference encoder writes.
        if (format.channel_mask) {
            comments_.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
            const std::string text = channel_mask_comment(*format.channel_mask);
            FLAC__StreamMetadata_VorbisComment_Entry entry{
                static_cast<FLAC__uint32>(text.size()),
                reinterpret_cast<FLAC__byte*>(const_cast<char*>(text.data()))};
            // The last argument makes libFLAC duplicate the entry, which is needed because it
            // points into text, a local that is gone after this block.
            if (!comments_ ||
                !FLAC__metadata_object_vorbiscomment_append_comment(comments_.get(), entry, true))
                throw std::runtime_error("out of memory");
            blocks.push_back(comments_.get());
        }
        // The padding goes after the comment, so tags that grow later can take their room from the
        // block right behind them.
        blocks.push_back(padding_.get());
        // The streamable subset stops at 24 bits; deeper files are plain FLAC.
        const bool ok =
            FLAC__stream_encoder_set_channels(e, static_cast<unsigned>(format.channels)) &&
            FLAC__stream_encoder_set_bits_per_sample(e, static_cast<unsigned>(format.bits)) &&
            FLAC__stream_encoder_set_sample_rate(e, static_cast<unsigned>(format.sample_rate)) &&
            FLAC__stream_encoder_set_streamable_subset(e, format.bits <= 24) &&
            FLAC__stream_encoder_set_compression_level(e, static_cast<unsigned>(level)) &&
            FLAC__stream_encoder_set_metadata(e, blocks.data(),
                                              static_cast<unsigned>(blocks.size()));
        // The setters mainly refuse an encoder that has already started; values libFLAC cannot
        // encode come out as the status of the start below.
        if (!ok) throw std::runtime_error("the FLAC encoder refuses the settings");
        const FLAC__StreamEncoderInitStatus status =
            FLAC__stream_encoder_init_stream(e, on_write, on_seek, on_tell, on_metadata, this);
        // Starting writes the stream header already, which may fail on its own.
        if (write_failure_) std::rethrow_exception(write_failure_);
        // Looked at only after the stored exception, because a failed header write also gives a
        // bad status here, with a vaguer text than the system's reason.
        if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
            throw std::runtime_error(std::string("the FLAC encoder cannot start: ") +
                                     FLAC__StreamEncoderInitStatusString[status]);
    }

    // Expects whole frames: the division by channels_ would leave out the samples of an incomplete
    // last one. libFLAC gathers samples into blocks itself, so calls can be of uneven length.
    void write(std::span<const std::int32_t> samples) override {
        // libFLAC takes the samples right-aligned.
        aligned_.resize(samples.size());
        // The shift keeps the sign: at 24 bits shift_ is 8, so 0x7fffff00 becomes 8388607 and -256
        // becomes -1. At 32 bits it is 0 and the samples pass unchanged.
        for (std::size_t i = 0; i < samples.size(); ++i) aligned_[i] = samples[i] >> shift_;
        if (!FLAC__stream_encoder_process_interleaved(
                encoder_.get(), aligned_.data(), static_cast<unsigned>(samples.size() / channels_)))
            fail();
    }

    // The file has to stay open until libFLAC is done, since finishing still writes the last
    // block, seeks back to the header and calls on_metadata. Closing can fail on its own, as it
    // writes out what OutputFile has gathered.
    void finish() override {
        if (!FLAC__stream_encoder_finish(encoder_.get())) fail();
        file_.close();
    }

    std::optional<Md5Signature> signature() const override { return signature_; }

  private:
    // The stored exception comes first because it carries the system's reason, while libFLAC knows
    // only that a callback failed.
    [[noreturn]] void fail() {
        if (write_failure_) std::rethrow_exception(write_failure_);
        throw std::runtime_error(std::string("the FLAC encoder failed: ") +
                                 FLAC__stream_encoder_get_resolved_state_string(encoder_.get()));
    }

    // The error status makes the running libFLAC call return false, which leads its caller to the
    // stored exception. OutputFile gathers writes, so a full disk may show up here later than the
    // bytes that caused it, or only in a seek or the close.
    static FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*,
                                                   const FLAC__byte buffer[], size_t bytes,
                                                   uint32_t, uint32_t, void* data) {
        auto* self = static_cast<FlacEncoder*>(data);
        try {
            self->file_.write(buffer, bytes);
            return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
        } catch (...) {
            self->write_failure_ = std::current_exception();
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
    }

    static FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                 void* data) {
        auto* self = static_cast<FlacEncoder*>(data);
        try {
            self->file_.seek(static_cast<long long>(offset), SEEK_SET);
            return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
        } catch (...) {
            self->write_failure_ = std::current_exception();
            return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        }
    }

    // libFLAC notes where the header blocks lie to return to them at the end, so the position has
    // to include bytes still gathered in memory.
    static FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                 void* data) {
        auto* self = static_cast<FlacEncoder*>(data);
        try {
            *offset = static_cast<FLAC__uint64>(self->file_.tell());
            return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
        } catch (...) {
            self->write_failure_ = std::current_exception();
            return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
        }
    }

    // At the end, the final stream information, which libFLAC also writes over the first.
    static void on_metadata(const FLAC__StreamEncoder*, const FLAC__StreamMetadata* block,
                            void* data) {
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO) return;
        Md5Signature md5;
        std::copy(std::begin(block->data.stream_info.md5sum),
                  std::end(block->data.stream_info.md5sum), md5.begin());
        // In FLAC an all-zero sum means that none was computed, so signature_ stays empty then.
        if (md5 != Md5Signature{}) static_cast<FlacEncoder*>(data)->signature_ = md5;
    }

    OutputFile file_;
    std::optional<Md5Signature> signature_;
    // The encoder points to these.
    std::unique_ptr<FLAC__StreamMetadata, BlockDeleter> comments_;
    std::unique_ptr<FLAC__StreamMetadata, BlockDeleter> padding_;
    // Declared after the blocks and the file so that it is destroyed before them.
    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder_;
    int shift_;
    std::size_t channels_;
    // Kept between calls so that blocks of similar size need no new allocation.
    std::vector<FLAC__int32> aligned_;
    std::exception_ptr write_failure_;
};

}  // namespace

// The header has already been handed to the file when this returns; failures to open, set up or
// start are thrown.
std::unique_ptr<PcmSink> open_flac_encoder(const std::string& path, const PcmFormat& format,
                                           int compression_level) {
    return std::make_unique<FlacEncoder>(path, format, compression_level);
}
