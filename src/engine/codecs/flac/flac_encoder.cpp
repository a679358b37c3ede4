/*
 * Encodes left-aligned samples to a FLAC file through libFLAC, on one encoder here or on several
 * threads through the parallel encoder. In the single-encoder class, write hands libFLAC
 * right-aligned samples, and libFLAC calls back to write, seek and tell in the output file. An
 * exception in one of those callbacks is parked in write_failure_ and rethrown once the libFLAC
 * call has returned. finish must come after the last write; the MD5 that signature returns is
 * there only once it has run.
 */
#include "codecs/flac/flac_encoder.h"

#include <algorithm>
#include <iterator>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

#include "codecs/flac/flac_encoder_setup.h"
#include "codecs/flac/parallel_flac_encoder.h"
#include "codecs/output_file.h"

namespace {

// The callbacks receive this object's address, so it must stay where it was built while the
// encoder is in use.
class FlacEncoder : public PcmSink {
  public:
    FlacEncoder(const std::string& path, const PcmFormat& format, FlacEncoderPtr encoder)
        : file_(path),
          blocks_(format),
          encoder_(std::move(encoder)),
          shift_(32 - format.bits),
          channels_(static_cast<std::size_t>(format.channels)) {
        FLAC__StreamEncoder* e = encoder_.get();
        // libFLAC accepts metadata only before it is initialised, so this has to precede the init
        // call.
        blocks_.attach(e);
        const FLAC__StreamEncoderInitStatus status =
            FLAC__stream_encoder_init_stream(e, on_write, on_seek, on_tell, on_metadata, this);
        // Starting writes the stream header already, which may fail on its own.
        if (write_failure_) std::rethrow_exception(write_failure_);
        // Checked after write_failure_, because the status would say only that a callback failed,
        // not why.
        require_started(status);
    }

    void write(std::span<const std::int32_t> samples) override {
        // libFLAC takes the samples right-aligned.
        aligned_.resize(samples.size());
        // A 24-bit format shifts by 8, so 0x12345600 becomes 0x123456; the shift is arithmetic and
        // keeps the sign.
        for (std::size_t i = 0; i < samples.size(); ++i) aligned_[i] = samples[i] >> shift_;
        // libFLAC counts samples per channel: 4096 stereo values are passed as 2048. The division
        // drops a remainder, so a block must hold whole frames.
        if (!FLAC__stream_encoder_process_interleaved(
                encoder_.get(), aligned_.data(), static_cast<unsigned>(samples.size() / channels_)))
            fail();
    }

    void finish() override {
        // This encodes the samples still buffered, then seeks back to fill in the stream
        // information, so the file must stay open until it returns.
        if (!FLAC__stream_encoder_finish(encoder_.get())) fail();
        file_.close();
    }

    std::optional<Md5Signature> signature() const override { return signature_; }

  private:
    [[noreturn]] void fail() {
        // The parked exception names the real cause; the encoder's state would only report a
        // failed callback.
        if (write_failure_) std::rethrow_exception(write_failure_);
        throw std::runtime_error(std::string("the FLAC encoder failed: ") +
                                 FLAC__stream_encoder_get_resolved_state_string(encoder_.get()));
    }

    static FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*,
                                                   const FLAC__byte buffer[], size_t bytes,
                                                   uint32_t, uint32_t, void* data) {
        auto* self = static_cast<FlacEncoder*>(data);
        // libFLAC is C code, which an exception must not unwind through, so it is kept here and
        // turned into a status that stops the encoder.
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
        // FLAC uses an all-zero MD5 for one that was not computed, so signature_ stays empty in
        // that case.
        if (md5 != Md5Signature{}) static_cast<FlacEncoder*>(data)->signature_ = md5;
    }

    OutputFile file_;
    std::optional<Md5Signature> signature_;
    // Declared before encoder_ so that they are destroyed after it.
    FlacHeaderBlocks blocks_;  // the encoder points to these
    FlacEncoderPtr encoder_;
    int shift_;
    std::size_t channels_;
    std::vector<FLAC__int32> aligned_;
    std::exception_ptr write_failure_;
};

}  // namespace

std::unique_ptr<PcmSink> open_flac_encoder(const std::string& path, const PcmFormat& format,
                                           int compression_level, int threads) {
    // Created before the choice below because the compression level decides whether loose mid-side
    // is on, and libFLAC can be asked only once it is set.
    FlacEncoderPtr encoder = new_flac_encoder(format, compression_level);
    // Loose mid-side stereo (levels 1 and 4) carries its choice from frame to frame, so only
    // one encoder may see the whole stream.
    if (threads > 1 && !FLAC__stream_encoder_get_loose_mid_side_stereo(encoder.get()))
        return open_parallel_flac_encoder(path, format, compression_level, std::move(encoder),
                                          threads);
    return std::make_unique<FlacEncoder>(path, format, std::move(encoder));
}
