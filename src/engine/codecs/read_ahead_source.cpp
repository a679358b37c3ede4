#include "codecs/read_ahead_source.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Enough to ride out uneven block times, few enough that memory stays small.
constexpr std::size_t kMaxReadyBlocks = 4;

// Source is FloatSource (floats) or IntegerSource (integers).
template <typename Source>
class ReadAheadSource : public Source {
    using Sample =
        std::remove_const_t<typename decltype(std::declval<Source&>().next_block())::element_type>;

  public:
    explicit ReadAheadSource(std::unique_ptr<Source> inner)
        : Source(inner->format()), inner_(std::move(inner)), worker_([this] { run(); }) {}

    ~ReadAheadSource() override {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }

    std::span<const Sample> next_block() override {
        std::unique_lock lock(mutex_);
        if (!current_.empty()) spare_.push_back(std::move(current_));
        current_.clear();
        changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
        if (ready_.empty()) {
            if (failure_) std::rethrow_exception(failure_);
            return {};
        }
        current_ = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
        return current_;
    }

  protected:
    // Asked only after the end was handed out, when the worker has finished with inner.
    std::optional<LossNote> inner_loss_note() const { return inner_->loss_note(); }

  private:
    void run() {
        std::exception_ptr failure;
        try {
            while (push(inner_->take_block(spare_block()))) {
            }
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(mutex_);
        failure_ = failure;
        finished_ = true;
        changed_.notify_all();
    }

    // A block the reader gave back, whose memory the next block reuses; empty when there is none.
    std::vector<Sample> spare_block() {
        std::lock_guard lock(mutex_);
        if (spare_.empty()) return {};
        std::vector<Sample> block = std::move(spare_.back());
        spare_.pop_back();
        return block;
    }

    // Queues block; false at the end of the signal or when the reader has gone.
    bool push(std::vector<Sample> block) {
        if (block.empty()) return false;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ready_.size() < kMaxReadyBlocks || cancelled_; });
        if (cancelled_) return false;
        ready_.push_back(std::move(block));
        changed_.notify_all();
        return true;
    }

    std::unique_ptr<Source> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<Sample>> ready_;
    std::vector<std::vector<Sample>> spare_;  // blocks handed back, reused to spare allocations
    std::vector<Sample> current_;             // the block the caller holds
    bool cancelled_ = false;
    bool finished_ = false;
    std::exception_ptr failure_;
    std::thread worker_;  // last: starts once everything it uses exists
};

}  // namespace

std::unique_ptr<FloatSource> read_ahead(std::unique_ptr<FloatSource> inner) {
    return std::make_unique<ReadAheadSource<FloatSource>>(std::move(inner));
}

std::unique_ptr<IntegerSource> read_ahead(std::unique_ptr<IntegerSource> inner) {
    // The inner source's loss note is complete once the caller has seen the end.
    class PcmReadAhead : public ReadAheadSource<IntegerSource> {
      public:
        explicit PcmReadAhead(std::unique_ptr<IntegerSource> inner)
            : ReadAheadSource(std::move(inner)) {}
        std::optional<LossNote> loss_note() const override { return inner_loss_note(); }
    };
    return std::make_unique<PcmReadAhead>(std::move(inner));
}
