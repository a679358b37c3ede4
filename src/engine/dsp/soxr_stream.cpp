#include "dsp/soxr_stream.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

void throw_on(soxr_error_t error) {
    if (error) throw std::runtime_error(std::string("resampler: ") + error);
}

// Output room beyond the rate ratio, for what the filter held back from earlier blocks.
constexpr std::size_t kSpareFrames = 4096;

}  // namespace

SoxrStream::SoxrStream(double input_rate, double output_rate, unsigned channels)
    : channels_(channels), ratio_(output_rate / input_rate) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(input_rate, output_rate, channels, &error, &io, &quality, nullptr);
    throw_on(error);
}

SoxrStream::~SoxrStream() {
    soxr_delete(soxr_);
}

void SoxrStream::ensure_room(std::size_t frames) {
    if (output_.size() < frames * channels_) output_.resize(frames * channels_);
}

std::span<const float> SoxrStream::process(std::span<const float> input) {
    const std::size_t in_frames = input.size() / channels_;
    const auto room =
        static_cast<std::size_t>(std::ceil(static_cast<double>(in_frames) * ratio_)) + kSpareFrames;
    std::size_t consumed = 0;
    std::size_t produced = 0;
    while (consumed < in_frames) {
        ensure_room(produced + room);
        std::size_t in_done = 0;
        std::size_t out_done = 0;
        throw_on(soxr_process(soxr_, input.data() + consumed * channels_, in_frames - consumed,
                              &in_done, output_.data() + produced * channels_,
                              output_.size() / channels_ - produced, &out_done));
        consumed += in_done;
        produced += out_done;
    }
    return {output_.data(), produced * channels_};
}

std::span<const float> SoxrStream::flush() {
    std::size_t produced = 0;
    for (;;) {
        ensure_room(produced + kSpareFrames);
        std::size_t out_done = 0;
        throw_on(soxr_process(soxr_, nullptr, 0, nullptr, output_.data() + produced * channels_,
                              output_.size() / channels_ - produced, &out_done));
        if (out_done == 0) break;
        produced += out_done;
    }
    return {output_.data(), produced * channels_};
}
