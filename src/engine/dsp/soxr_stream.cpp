#include "dsp/soxr_stream.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace {

void throw_on(soxr_error_t error) {
    if (error) throw std::runtime_error(std::string("resampler: ") + error);
}

// Output room beyond the rate ratio, for what the filter held back from earlier blocks.
constexpr std::size_t kSpareFrames = 4096;

// `count` channels of `frames` frames from frames of from_width samples to frames of to_width.
// A single channel, the usual case, is a loop of its own: one of `count` a frame costs several
// times the samples it moves.
void copy_channels(const float* from, std::size_t from_width, float* to, std::size_t to_width,
                   unsigned count, std::size_t frames) {
    if (count == 1) {
        for (std::size_t frame = 0; frame < frames; ++frame)
            to[frame * to_width] = from[frame * from_width];
        return;
    }
    for (std::size_t frame = 0; frame < frames; ++frame, from += from_width, to += to_width)
        std::copy_n(from, count, to);
}

}  // namespace

struct SoxrStream::Group {
    // Channels [first, first + count) of `all`.
    Group(double input_rate, double output_rate, unsigned first, unsigned count, unsigned all)
        : first(first), count(count), all(all), ratio(output_rate / input_rate) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        soxr_error_t error = nullptr;
        soxr = soxr_create(input_rate, output_rate, count, &error, &io, &quality, nullptr);
        throw_on(error);
    }
    ~Group() { soxr_delete(soxr); }
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    // This group's channels of in_frames interleaved frames into output; null input: the flush.
    void resample(const float* frames, std::size_t in_frames) {
        produced = 0;
        if (!frames) {
            for (;;) {
                ensure_room(produced + kSpareFrames);
                std::size_t out_done = 0;
                throw_on(soxr_process(soxr, nullptr, 0, nullptr, output.data() + produced * count,
                                      output.size() / count - produced, &out_done));
                if (out_done == 0) return;
                produced += out_done;
            }
        }
        const float* in = frames;
        if (count != all) {
            if (input.size() < in_frames * count) input.resize(in_frames * count);
            copy_channels(frames + first, all, input.data(), count, count, in_frames);
            in = input.data();
        }
        const auto room =
            static_cast<std::size_t>(std::ceil(static_cast<double>(in_frames) * ratio)) +
            kSpareFrames;
        std::size_t consumed = 0;
        while (consumed < in_frames) {
            ensure_room(produced + room);
            std::size_t in_done = 0;
            std::size_t out_done = 0;
            throw_on(soxr_process(soxr, in + consumed * count, in_frames - consumed, &in_done,
                                  output.data() + produced * count,
                                  output.size() / count - produced, &out_done));
            consumed += in_done;
            produced += out_done;
        }
    }

    void ensure_room(std::size_t frames) {
        if (output.size() < frames * count) output.resize(frames * count);
    }

    soxr_t soxr = nullptr;
    unsigned first;
    unsigned count;
    unsigned all;
    double ratio;
    std::vector<float> input;  // this group's channels of the block, where it has not all of them
    std::vector<float> output;
    std::size_t produced = 0;  // the frames of output that the last call made
};

// Threads that each run their part of a round when the caller starts one, and that the caller
// waits for.
class SoxrStream::Helpers {
  public:
    Helpers(std::size_t count, std::function<void(std::size_t)> part) : part_(std::move(part)) {
        for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this, i] { serve(i); });
    }

    ~Helpers() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;

    void start() {
        {
            std::lock_guard lock(mutex_);
            ++round_;
            busy_ = threads_.size();
        }
        changed_.notify_all();
    }

    // Rethrows the first failure of the round.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return busy_ == 0; });
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

  private:
    void serve(std::size_t index) {
        std::uint64_t done = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return round_ != done || closing_; });
                if (closing_) return;
                done = round_;
            }
            std::exception_ptr failure;
            try {
                part_(index);
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard lock(mutex_);
            if (failure && !failure_) failure_ = failure;
            if (--busy_ == 0) changed_.notify_all();
        }
    }

    std::function<void(std::size_t)> part_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t round_ = 0;
    std::size_t busy_ = 0;
    bool closing_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;  // last: they start once everything they use exists
};

SoxrStream::SoxrStream(double input_rate, double output_rate, unsigned channels, unsigned threads)
    : channels_(channels) {
    const unsigned groups = std::clamp(threads, 1u, std::max(channels, 1u));
    // The channels as evenly as they go: the first groups take one more where they do not divide.
    for (unsigned group = 0, first = 0; group < groups; ++group) {
        const unsigned count = channels / groups + (group < channels % groups ? 1 : 0);
        groups_.push_back(std::make_unique<Group>(input_rate, output_rate, first, count, channels));
        first += count;
    }
    if (groups > 1)
        helpers_ = std::make_unique<Helpers>(groups - 1, [this](std::size_t index) {
            groups_[index + 1]->resample(job_input_, job_frames_);
        });
}

SoxrStream::~SoxrStream() = default;

std::span<const float> SoxrStream::process(std::span<const float> input) {
    // A null input is the flush.
    if (input.empty()) return {};
    return run(input.data(), input.size() / channels_);
}

std::span<const float> SoxrStream::flush() {
    return run(nullptr, 0);
}

std::span<const float> SoxrStream::run(const float* input, std::size_t in_frames) {
    Group& own = *groups_.front();
    if (!helpers_) {
        own.resample(input, in_frames);
        return {own.output.data(), own.produced * channels_};
    }
    job_input_ = input;
    job_frames_ = in_frames;
    helpers_->start();
    std::exception_ptr failure;
    try {
        own.resample(input, in_frames);
    } catch (...) {
        failure = std::current_exception();
    }
    // The helpers read the block until they are done with it.
    helpers_->wait();
    if (failure) std::rethrow_exception(failure);
    // Every channel's filter makes as many frames of the same input.
    const std::size_t frames = own.produced;
    for (const auto& group : groups_)
        if (group->produced != frames)
            throw std::runtime_error("resampler: the channels came out of step");
    if (output_.size() < frames * channels_) output_.resize(frames * channels_);
    for (const auto& group : groups_)
        copy_channels(group->output.data(), group->count, output_.data() + group->first, channels_,
                      group->count, frames);
    return {output_.data(), frames * channels_};
}
