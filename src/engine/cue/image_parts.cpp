/*
 * Lets several sources read one decoded image in turn. ImageCursor owns the image's source and
 * moves forward through its blocks, while each PartSource asks it for the frames of its own range
 * and counts what it got. The parts of one ImageReader share a cursor, so they have to be read in
 * the order they lie in the image, with finish after the last. part_of puts a part on a cursor of
 * its own instead.
 */
#include "cue/image_parts.h"

#include <algorithm>
#include <stdexcept>

#include "conversion_stopped.h"

template <typename Sample>
class ImageCursor {
  public:
    // source_ must stay declared before channels_, which is read through it.
    explicit ImageCursor(std::unique_ptr<SignalSource<Sample>> source)
        : source_(std::move(source)), channels_(source_->format().channels) {}

    const SignalSource<Sample>& source() const { return *source_; }

    // Up to `most` frames from `first` on; empty at the image's end.
    std::span<const Sample> take(long long first, long long most) {
        // Passes over the frames before `first`. With blocks of 4096 frames and first = 5000, the
        // first block goes whole, then 904 frames of the second, and 3192 are left to hand out.
        // The cursor cannot go back, so `first` must not lie before position_.
        while (position_ < first) {
            const long long passed = std::min(first - position_, frames_left());
            if (passed == 0 && !refill()) return {};
            advance(passed);
        }
        if (frames_left() == 0 && !refill()) return {};
        const long long count = std::min(most, frames_left());
        const std::span<const Sample> piece =
            left_.first(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_));
        // Moves the view left_ alone; piece still points into the source's block.
        advance(count);
        return piece;
    }

    // Drops what is left and reads on to the end, looking for a stop request after each block. The
    // dropped frames are not counted in position_, so no part can follow.
    void finish(const std::stop_token& stop) {
        left_ = {};
        while (refill()) {
            if (stop.stop_requested()) throw_stopped();
            left_ = {};
        }
    }

  private:
    long long frames_left() const { return static_cast<long long>(left_.size()) / channels_; }

    void advance(long long frames) {
        left_ =
            left_.subspan(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_));
        position_ += frames;
    }

    // The next block; false at the end. A failure of the source is every later part's too.
    bool refill() {
        if (broken_) throw std::runtime_error(*broken_);
        try {
            left_ = source_->next_block();
        } catch (const std::exception& failure) {
            broken_ = failure.what();
            throw;
        }
        return !left_.empty();
    }

    std::unique_ptr<SignalSource<Sample>> source_;
    int channels_;
    std::span<const Sample> left_;  // of the block read last, what no part has taken yet
    long long position_ = 0;        // frames of the image taken or passed over
    std::optional<std::string> broken_;
};

namespace {

template <typename Sample>
class PartSource : public SignalSource<Sample> {
  public:
    // The base class is initialized first, so cursor is still set when its format is read.
    PartSource(std::shared_ptr<ImageCursor<Sample>> cursor, const FrameRange& range)
        : SignalSource<Sample>(cursor->source().format()),
          cursor_(std::move(cursor)),
          range_(range) {}

    std::span<const Sample> next_block() override {
        if (done_ == range_.frames) return {};
        const std::span<const Sample> block =
            cursor_->take(range_.first + done_, range_.frames - done_);
        // An empty block here means the image is over too early: with 600 of 1000 frames
        // delivered, the message says 400.
        if (block.empty())
            throw std::runtime_error("the image ends " + std::to_string(range_.frames - done_) +
                                     " frames before this track does");
        done_ += static_cast<long long>(block.size()) / this->format().channels;
        return block;
    }

    std::optional<LossNote> loss_note() const override { return cursor_->source().loss_note(); }

  private:
    std::shared_ptr<ImageCursor<Sample>> cursor_;
    FrameRange range_;
    long long done_ = 0;
};

// Opens the image on the first call and stores the cursor in the caller's slot for later parts. If
// open throws, the slot stays empty and the next call tries again.
template <typename Sample>
std::unique_ptr<SignalSource<Sample>> part(
    std::shared_ptr<ImageCursor<Sample>>& cursor, const FrameRange& range,
    const std::function<std::unique_ptr<SignalSource<Sample>>()>& open) {
    if (!cursor) cursor = std::make_shared<ImageCursor<Sample>>(open());
    return std::make_unique<PartSource<Sample>>(cursor, range);
}

}  // namespace

ImageReader::ImageReader() = default;
ImageReader::~ImageReader() = default;

std::unique_ptr<IntegerSource> ImageReader::pcm_part(
    const FrameRange& range, const std::function<std::unique_ptr<IntegerSource>()>& open) {
    return part(pcm_, range, open);
}

std::unique_ptr<FloatSource> ImageReader::float_part(
    const FrameRange& range, const std::function<std::unique_ptr<FloatSource>()>& open) {
    return part(floats_, range, open);
}

// A cursor that no part asked for is null, and nothing is read for it.
void ImageReader::finish(const std::stop_token& stop) {
    if (pcm_) pcm_->finish(stop);
    if (floats_) floats_->finish(stop);
}

namespace {

template <typename Sample>
std::unique_ptr<SignalSource<Sample>> own_part(std::unique_ptr<SignalSource<Sample>> source,
                                               const FrameRange& range) {
    auto cursor = std::make_shared<ImageCursor<Sample>>(std::move(source));
    return std::make_unique<PartSource<Sample>>(std::move(cursor), range);
}

}  // namespace

std::unique_ptr<IntegerSource> part_of(std::unique_ptr<IntegerSource> source,
                                       const FrameRange& range) {
    return own_part(std::move(source), range);
}

std::unique_ptr<FloatSource> part_of(std::unique_ptr<FloatSource> source, const FrameRange& range) {
    return own_part(std::move(source), range);
}
