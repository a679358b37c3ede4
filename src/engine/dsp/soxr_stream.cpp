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

    // This group's channels of in_frames interleaved frames, to be resampled next (null: the
    // flush). Where the group has not all the channels they are copied, so the block may go.
    void take(const float* frames, std::size_t in_frames) {
        pending = frames;
        pending_frames = in_frames;
        if (!frames || count == all) return;
        if (input.size() < in_frames * count) input.resize(in_frames * count);
        copy_channels(frames + first, all, input.data(), count, count, in_frames);
        pending = input.data();
    }

    // What take gave, resampled into output.
    void resample() {
        produced = 0;
        if (!pending) {
            for (;;) {
                ensure_room(produced + kSpareFrames);
                std::size_t out_done = 0;
                throw_on(soxr_process(soxr, nullptr, 0, nullptr, output.data() + produced * count,
                                      output.size() / count - produced, &out_done));
                if (out_done == 0) return;
                produced += out_done;
            }
        }
        const auto room =
            static_cast<std::size_t>(std::ceil(static_cast<double>(pending_frames) * ratio)) +
            kSpareFrames;
        std::size_t consumed = 0;
        while (consumed < pending_frames) {
            ensure_room(produced + room);
            std::size_t in_done = 0;
            std::size_t out_done = 0;
            throw_on(soxr_process(soxr, pending + consumed * count, pending_frames - consumed,
                                  &in_done, output.data() + produced * count,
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
    const float* pending = nullptr;
    std::size_t pending_frames = 0;
    std::vector<float> output;
    std::size_t produced = 0;  // the frames of output that the last resampling made
};

// Threads that each run their part of a round when the caller starts one, and that the caller
// waits for when it needs their work.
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
        helpers_ = std::make_unique<Helpers>(
            groups, [this](std::size_t index) { groups_[index]->resample(); });
}

SoxrStream::~SoxrStream() = default;

std::span<const float> SoxrStream::process(std::span<const float> input) {
    // A null input is the flush.
    if (input.empty()) return {};
    const std::size_t in_frames = input.size() / channels_;
    if (!helpers_) return resample_here(input.data(), in_frames);
    // The block before this one, while the helpers resample this one.
    const std::size_t frames = collect(0);
    start(input.data(), in_frames);
    return {output_.data(), frames * channels_};
}

std::span<const float> SoxrStream::flush() {
    if (!helpers_) return resample_here(nullptr, 0);
    const std::size_t frames = collect(0);
    start(nullptr, 0);
    const std::size_t tail = collect(frames);
    return {output_.data(), (frames + tail) * channels_};
}

std::span<const float> SoxrStream::resample_here(const float* input, std::size_t in_frames) {
    Group& all = *groups_.front();
    all.take(input, in_frames);
    all.resample();
    return {all.output.data(), all.produced * channels_};
}

void SoxrStream::start(const float* input, std::size_t in_frames) {
    for (const auto& group : groups_) group->take(input, in_frames);
    helpers_->start();
    in_flight_ = true;
}

std::size_t SoxrStream::collect(std::size_t at) {
    if (!in_flight_) return 0;
    in_flight_ = false;
    helpers_->wait();
    // Every channel's filter makes as many frames of the same input.
    const std::size_t frames = groups_.front()->produced;
    for (const auto& group : groups_)
        if (group->produced != frames)
            throw std::runtime_error("resampler: the channels came out of step");
    if (frames == 0) return 0;  // and the output may still be empty, with no data to point into
    if (output_.size() < (at + frames) * channels_) output_.resize((at + frames) * channels_);
    for (const auto& group : groups_)
        copy_channels(group->output.data(), group->count,
                      output_.data() + at * channels_ + group->first, channels_, group->count,
                      frames);
    return frames;
}
