#pragma once

// An album image read once from its start to its end and handed out in parts, one source per
// track, each holding exactly its frames: so the tracks, joined, are the image's samples, and
// the image is decoded once for all of them.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "codecs/signal_source.h"
#include "engine/album_image.h"

template <typename Sample>
class ImageCursor;

// Shared by the tracks of one image, which one worker converts in order. The source is opened
// when the first part is asked for, as integers for the lossless targets or as floats for CD WAV
// (an image's tracks all go to one format).
class ImageReader {
  public:
    ImageReader();
    ~ImageReader();
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    // A part, from the source `open` gives the first time. Parts are taken in order; frames
    // before a part's first (a track left out) are read and passed over. Its next_block throws
    // with the reason when the image cannot be read, ends before the part does, or broke before.
    std::unique_ptr<IntegerSource> pcm_part(
        const FrameRange& range, const std::function<std::unique_ptr<IntegerSource>()>& open);
    std::unique_ptr<FloatSource> float_part(
        const FrameRange& range, const std::function<std::unique_ptr<FloatSource>()>& open);

    // Reads the rest of the image, so that the decoder's checks of the whole (a FLAC's MD5, the
    // length its header promised) are made. Throws with the reason, or ConversionStopped.
    void finish(const std::stop_token& stop);

  private:
    std::shared_ptr<ImageCursor<std::int32_t>> pcm_;
    std::shared_ptr<ImageCursor<float>> floats_;
};

// A part of a source of its own, for comparing an output with its part of the image again.
std::unique_ptr<IntegerSource> part_of(std::unique_ptr<IntegerSource> source,
                                       const FrameRange& range);
std::unique_ptr<FloatSource> part_of(std::unique_ptr<FloatSource> source, const FrameRange& range);
