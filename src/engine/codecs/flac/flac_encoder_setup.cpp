/*
 * Prepares a libFLAC encoder in three steps that must keep their order: new_flac_encoder applies
 * the settings, FlacHeaderBlocks builds and attaches the header's metadata, and require_started
 * checks the result of the caller's init call. Each step throws on failure, and the smart pointers
 * free what was already allocated.
 */
#include "codecs/flac/flac_encoder_setup.h"

#include <stdexcept>
#include <string>

#include "codecs/channel_layout.h"

namespace {

// Room for tags written afterwards, so small ones need no rewrite of the file; the flac tool
// leaves the same.
constexpr unsigned kPaddingBytes = 8192;

}  // namespace

FlacEncoderPtr new_flac_encoder(const PcmFormat& format, int level) {
    FlacEncoderPtr encoder(FLAC__stream_encoder_new());
    if (!encoder) throw std::runtime_error("out of memory");
    FLAC__StreamEncoder* e = encoder.get();
    // The streamable subset stops at 24 bits; deeper files are plain FLAC.
    const bool ok =
        FLAC__stream_encoder_set_channels(e, static_cast<unsigned>(format.channels)) &&
        FLAC__stream_encoder_set_bits_per_sample(e, static_cast<unsigned>(format.bits)) &&
        FLAC__stream_encoder_set_sample_rate(e, static_cast<unsigned>(format.sample_rate)) &&
        FLAC__stream_encoder_set_streamable_subset(e, format.bits <= 24) &&
        FLAC__stream_encoder_set_compression_level(e, static_cast<unsigned>(level));
    // Passing here does not prove the values valid: libFLAC checks some, such as the channel
    // count, only at init, where require_started reports them.
    if (!ok) throw std::runtime_error("the FLAC encoder refuses the settings");
    return encoder;
}

void require_started(FLAC__StreamEncoderInitStatus status) {
    // The status value doubles as the index into libFLAC's table of messages.
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error(std::string("the FLAC encoder cannot start: ") +
                                 FLAC__StreamEncoderInitStatusString[status]);
}

// comments_ and padding_ own the blocks, while blocks_ lists plain pointers to them in file order.
// Without a mask comments_ stays null and the padding is the sole entry.
FlacHeaderBlocks::FlacHeaderBlocks(const PcmFormat& format)
    : padding_(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING)) {
    if (!padding_) throw std::runtime_error("out of memory");
    padding_->length = kPaddingBytes;
    // The layout the source named travels as the comment the reference encoder writes.
    if (format.channel_mask) {
        comments_.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
        const std::string text = channel_mask_comment(*format.channel_mask);
        // The entry borrows text's bytes, which end with this scope; the true passed to the append
        // makes libFLAC copy them.
        FLAC__StreamMetadata_VorbisComment_Entry entry{
            static_cast<FLAC__uint32>(text.size()),
            reinterpret_cast<FLAC__byte*>(const_cast<char*>(text.data()))};
        if (!comments_ ||
            !FLAC__metadata_object_vorbiscomment_append_comment(comments_.get(), entry, true))
            throw std::runtime_error("out of memory");
        blocks_.push_back(comments_.get());
    }
    blocks_.push_back(padding_.get());
}

void FlacHeaderBlocks::attach(FLAC__StreamEncoder* encoder) {
    if (!FLAC__stream_encoder_set_metadata(encoder, blocks_.data(),
                                           static_cast<unsigned>(blocks_.size())))
        throw std::runtime_error("the FLAC encoder refuses the settings");
}
