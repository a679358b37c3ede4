#pragma once

// libFLAC's stream encoder set up the one way every FLAC output is encoded, and the metadata
// blocks its stream header carries.

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <memory>
#include <vector>

#include "codecs/pcm_format.h"

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};
struct BlockDeleter {
    void operator()(FLAC__StreamMetadata* block) const { FLAC__metadata_object_delete(block); }
};
using FlacEncoderPtr = std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter>;
using FlacBlockPtr = std::unique_ptr<FLAC__StreamMetadata, BlockDeleter>;

// An encoder, not yet started, for samples of format at compression level (0 to 8). Throws with
// the reason when libFLAC refuses the settings.
FlacEncoderPtr new_flac_encoder(const PcmFormat& format, int level);

// Throws with libFLAC's reason unless the encoder started.
void require_started(FLAC__StreamEncoderInitStatus status);

// The blocks after the stream information: the layout's comment where the source names one, and
// room for the tags written afterwards. The encoder points to them until it has started.
class FlacHeaderBlocks {
  public:
    explicit FlacHeaderBlocks(const PcmFormat& format);
    // Gives them to an encoder not yet started. Throws when it refuses them.
    void attach(FLAC__StreamEncoder* encoder);

  private:
    FlacBlockPtr comments_;
    FlacBlockPtr padding_;
    std::vector<FLAC__StreamMetadata*> blocks_;
};
