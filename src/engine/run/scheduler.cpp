#include "run/scheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "conversion_stopped.h"
#include "cue/image_parts.h"
#include "run/albums.h"
#include "run/conversion_in_progress.h"
#include "run/convert_one.h"
#include "run/work_units.h"

namespace {

// Whether a converted file takes its final name at once, or is held for its album or its
// image's end.
enum class Commit { now, later };

// Once a finished file's result is counted and handed on, the run needs nothing of it: what it
// holds (its names, notes, reservation) goes now rather than with the whole plan, so that a long
// list's finished files cost only their empty places.
void let_go(PlannedConversion& file) {
    const PlannedConversion gone = std::move(file);
}

// What the workers and the thread that reports share: the plan, the next file to take, which
// files started and finished, and how far each is. Workers only ever record and move on; the
// reporting thread hands results and progress to the front end outside the lock, so a front end
// that is slow to read never holds up a conversion.
class BatchRun {
  public:
    BatchRun(std::vector<PlannedConversion> plan, std::vector<WorkUnit> units, std::stop_token stop,
             bool spare_cores, BatchHooks hooks)
        : spare_cores_(spare_cores),
          hooks_(std::move(hooks)),
          plan_(std::move(plan)),
          stop_(std::move(stop)),
          done_(plan_.size(), false),
          fraction_(plan_.size(), 0.0),
          albums_(plan_),
          units_(std::move(units)) {
        weights_.reserve(plan_.size());
        for (const PlannedConversion& file : plan_) {
            weights_.push_back(weight_of(file));
            total_weight_ += weights_.back();
        }
    }

    void work() {
        for (;;) {
            const std::size_t unit = next_.fetch_add(1);
            if (unit >= units_.size()) return;
            if (plan_[units_[unit].begin].track)
                convert_image(units_[unit]);
            else
                convert(units_[unit].begin);
        }
    }

    // Hands every event to the callbacks, in list order for the results, until every file is
    // done; runs on the thread that called run_batch.
    RunCounts report(const BatchCallbacks& callbacks) {
        RunCounts counts;
        std::size_t released = 0;
        double shown = -1;
        std::unique_lock lock(mutex_);
        while (released < plan_.size()) {
            changed_.wait_for(lock, kProgressInterval, [&] {
                return done_[released] || !started_.empty() || !finished_.empty();
            });
            std::vector<std::pair<std::size_t, ConversionResult>> started;
            started.swap(started_);
            std::vector<std::size_t> finished;
            finished.swap(finished_);
            std::size_t ready = released;
            while (ready < plan_.size() && done_[ready]) ++ready;
            const double share = share_done(ready);
            lock.unlock();
            // A running file's plan is its worker's: the callback gets its entry as it began. A
            // finished file's plan is no worker's any more.
            if (callbacks.on_started)
                for (const auto& [index, entry] : started)
                    callbacks.on_started(static_cast<int>(index), entry);
            if (callbacks.on_finished)
                for (const std::size_t index : finished)
                    callbacks.on_finished(static_cast<int>(index));
            for (; released < ready; ++released) {
                counts.count(plan_[released].result);
                if (callbacks.on_result)
                    callbacks.on_result(static_cast<int>(released), plan_[released]);
                let_go(plan_[released]);
            }
            if (callbacks.on_progress && share != shown) callbacks.on_progress(share);
            shown = share;
            lock.lock();
        }
        return counts;
    }

  private:
    static constexpr auto kProgressInterval = std::chrono::milliseconds(50);

    void convert(std::size_t index) {
        const bool counts = convert_one(index, albums_.holds(index) ? Commit::later : Commit::now);
        finish(index, counts);
    }

    // A file of an album is done when its album is.
    void finish(std::size_t index, bool counts) {
        if (!albums_.holds(index)) return mark_done(index, counts);
        for (const auto& [track, track_counts] : albums_.finish(plan_, index, counts))
            mark_done(track, track_counts);
    }

    // The tracks of one image in order, each held whole until the image's reading is whole (a
    // FLAC's MD5 is checked at its end): then they take their final names, or where the image
    // broke or a stop came, every one of them goes, its entry saying why.
    void convert_image(const WorkUnit& unit) {
        for (std::size_t i = unit.begin; i < unit.end; ++i) convert_one(i, Commit::later);
        std::optional<std::string> broken;
        bool stopped = false;
        try {
            plan_[unit.begin].track->image->finish(stop_);
        } catch (const ConversionStopped&) {
            stopped = true;
        } catch (const std::exception& failure) {
            broken = failure.what();
        }
        for (std::size_t i = unit.begin; i < unit.end; ++i) {
            PlannedConversion& file = plan_[i];
            if (is_held(file) && (stopped || broken)) {
                file.running->pending.discard();
                file.result.status =
                    stopped ? ConversionStatus::cancelled : ConversionStatus::failed;
                file.result.failed_step = FailedStep::conversion;
                if (broken) file.result.reason = *broken;
            }
            if (is_held(file) && !albums_.holds(i)) commit_held_output(file);
            finish(i, !file.output || file.result.status != ConversionStatus::cancelled);
        }
    }

    // Converts one file, committing it at once or leaving it held; answers whether it counts as
    // done on the bar.
    bool convert_one(std::size_t index, Commit commit) {
        PlannedConversion& file = plan_[index];
        bool converted = false;
        if (file.output && stop_.stop_requested()) {
            // Never started: nothing of it was made, and nothing of it is counted as done.
            file.result.status = ConversionStatus::cancelled;
        } else if (file.output) {
            {
                std::lock_guard lock(mutex_);
                started_.emplace_back(index, file.result);
            }
            changed_.notify_one();
            const long long frames = frames_of(file);
            const RunControl control{
                stop_,
                [this, index, frames](long long done) {
                    if (frames > 0)
                        advance(index, std::min(1.0, static_cast<double>(done) /
                                                         static_cast<double>(frames)));
                    if (hooks_.frames_done) hooks_.frames_done(static_cast<int>(index), done);
                },
                spare_cores_};
            const auto start = std::chrono::steady_clock::now();
            // A track of an album waits under its temporary name until the album's values are in,
            // without a descriptor of its own.
            if (convert_and_hold(file, control)) {
                if (commit == Commit::now)
                    commit_held_output(file);
                else
                    file.running->pending.hold();
            }
            file.result.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            converted = file.result.status != ConversionStatus::cancelled;
        }
        // A file the stop left unconverted leaves the bar where it was.
        return converted || !file.output;
    }

    void mark_done(std::size_t index, bool counts) {
        {
            std::lock_guard lock(mutex_);
            done_[index] = true;
            finished_.push_back(index);
            if (counts) fraction_[index] = 1;
        }
        changed_.notify_one();
    }

    void advance(std::size_t index, double fraction) {
        std::lock_guard lock(mutex_);
        fraction_[index] = fraction;
    }

    // The share of the batch done, weighted by length; by count when no file has a length.
    // Called with the mutex held.
    double share_done(std::size_t released) const {
        if (total_weight_ <= 0)
            return static_cast<double>(released) /
                   static_cast<double>(std::max<std::size_t>(1, plan_.size()));
        double done = 0;
        for (std::size_t i = 0; i < plan_.size(); ++i) done += weights_[i] * fraction_[i];
        return std::min(1.0, done / total_weight_);
    }

    bool spare_cores_;
    BatchHooks hooks_;
    std::vector<PlannedConversion> plan_;
    std::stop_token stop_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> done_;
    // Started since the reporter last looked, with their entries as they began.
    std::vector<std::pair<std::size_t, ConversionResult>> started_;
    // Finished since the reporter last looked, in the order they finished.
    std::vector<std::size_t> finished_;
    std::vector<double> fraction_;
    std::vector<double> weights_;
    double total_weight_ = 0;
    BatchAlbums albums_;
    std::vector<WorkUnit> units_;
};

}  // namespace

RunCounts run_batch(std::vector<PlannedConversion> plan, int jobs, std::stop_token stop,
                    const BatchCallbacks& callbacks) {
    return run_batch(std::move(plan), jobs, std::move(stop), callbacks, BatchHooks{});
}

RunCounts run_batch(std::vector<PlannedConversion> plan, int jobs, std::stop_token stop,
                    const BatchCallbacks& callbacks, const BatchHooks& hooks) {
    // An image's tracks are one worker's, so they count once.
    std::vector<WorkUnit> units = work_units(plan);
    const auto to_convert = std::count_if(units.begin(), units.end(), [&](const WorkUnit& unit) {
        return std::any_of(plan.begin() + static_cast<long>(unit.begin),
                           plan.begin() + static_cast<long>(unit.end),
                           [](const PlannedConversion& file) { return file.output.has_value(); });
    });
    const int workers = static_cast<int>(std::clamp<long>(to_convert, 1, std::max(1, jobs)));
    // Where every core has a worker, a conversion's own helper threads would only compete.
    BatchRun run(std::move(plan), std::move(units), std::move(stop), workers < default_jobs(),
                 hooks);
    std::vector<std::jthread> threads;
    threads.reserve(static_cast<std::size_t>(workers));
    for (int i = 0; i < workers; ++i) threads.emplace_back([&run] { run.work(); });
    return run.report(callbacks);
}
