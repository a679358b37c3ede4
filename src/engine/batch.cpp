/*
 * Plans a list of conversions and runs the plan on several threads, one file per worker at a time.
 * Workers draw indexes from an atomic counter, so each file is converted by one thread and
 * conversion needs no lock. Everything after that goes through one mutex: marking the file done,
 * counting it, and calling the callbacks. Results are held back until all earlier files are done,
 * so they come out in plan order whatever order the conversions end in. Progress is weighted by
 * playing time.
 */
#include "engine/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "conversion_steps.h"

namespace fs = std::filesystem;

namespace {

// A file's share of the batch: its length in seconds where the header gives it; skipped files
// take no time.
double weight_of(const PlannedConversion& file) {
    // A file without an output is one the plan skips.
    if (!file.output) return 0;
    const Result<StreamInfo>& stream = file.input.stream;
    // 441000 frames at 44100 Hz weigh 10.
    if (stream.ok() && stream->frames && *stream->frames > 0)
        return static_cast<double>(*stream->frames) / stream->sample_rate;
    // With no known length a file still gets some weight, or its conversion would not show in the
    // progress.
    return 1;
}

// What the workers share: the plan, the next file to take, and the results released in order.
class BatchRun {
  public:
    BatchRun(std::vector<PlannedConversion> plan, std::stop_token stop,
             const BatchCallbacks& callbacks, bool spare_cores)
        : spare_cores_(spare_cores),
          plan_(std::move(plan)),
          stop_(std::move(stop)),
          callbacks_(callbacks),
          done_(plan_.size(), false),
          fraction_(plan_.size(), 0.0) {
        for (const PlannedConversion& file : plan_) {
            weights_.push_back(weight_of(file));
            total_weight_ += weights_.back();
        }
    }

    // A stop does not end this loop: the remaining files are still taken, so that each one's
    // reservation is removed and its result is released.
    void work() {
        for (;;) {
            const std::size_t index = next_.fetch_add(1);
            if (index >= plan_.size()) return;
            convert(index);
        }
    }

    // Takes no lock, so call it only once the workers have been joined.
    RunCounts counts() const { return counts_; }

  private:
    void convert(std::size_t index) {
        PlannedConversion& file = plan_[index];
        if (file.output && stop_.stop_requested()) {
            // Never started: its reservation goes, and nothing of it is counted as done.
            std::error_code ignored;
            fs::remove(*file.output, ignored);
            file.result.cancelled = true;
        } else if (file.output) {
            // 0 stands for an unknown length. Such a file reports nothing while it runs, and its
            // share jumps from 0 to 1 in finish.
            const long long frames =
                file.input.stream.ok() ? file.input.stream->frames.value_or(0) : 0;
            const RunControl control{stop_,
                                     [this, index, frames](long long done) {
                                         if (frames > 0)
                                             report(index,
                                                    std::min(1.0, static_cast<double>(done) /
                                                                      static_cast<double>(frames)));
                                     },
                                     spare_cores_};
            const auto start = std::chrono::steady_clock::now();
            run_planned(file, control);
            file.result.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // A conversion the stop ended is not converted, not failed.
            if (!file.result.success && stop_.stop_requested()) file.result.cancelled = true;
        }
        finish(index);
    }

    // Every file passes here once, whether skipped, cancelled, failed or converted; a file that
    // did not would hold back all results after it.
    void finish(std::size_t index) {
        std::lock_guard lock(mutex_);
        done_[index] = true;
        fraction_[index] = 1;
        // If files 1 and 2 end while file 0 still runs, nothing is released; when file 0 ends, its
        // worker releases all three.
        while (released_ < plan_.size() && done_[released_]) {
            const PlannedConversion& file = plan_[released_];
            counts_.count(file.result);
            // The mutex is held here, so callbacks come one at a time and a slow one holds up the
            // other workers. The file's own worker took this mutex after writing the result, which
            // makes it complete for whichever thread releases it.
            if (callbacks_.on_result) callbacks_.on_result(static_cast<int>(released_), file);
            ++released_;
        }
        publish_progress(true);
    }

    void report(std::size_t index, double fraction) {
        std::lock_guard lock(mutex_);
        fraction_[index] = fraction;
        publish_progress(false);
    }

    // Called with the mutex held.
    void publish_progress(bool always) {
        // The mutex guards `last_progress_` and the fractions, which other workers change.
        if (!callbacks_.on_progress) return;
        const auto now = std::chrono::steady_clock::now();
        // Reports from running conversions are held to one in 50 ms; a finished file is always
        // published, so the last state is not lost.
        if (!always && now - last_progress_ < std::chrono::milliseconds(50)) return;
        last_progress_ = now;
        double done = 0;
        // With files of 10 and 30 seconds, the first done and the second half done, this gives 10
        // + 15 of 40, a share of 0.625.
        for (std::size_t i = 0; i < plan_.size(); ++i) done += weights_[i] * fraction_[i];
        // The total is 0 when every file is skipped; the share then counts released files instead.
        const double share = total_weight_ > 0
                                 ? done / total_weight_
                                 : static_cast<double>(released_) /
                                       static_cast<double>(std::max<std::size_t>(1, plan_.size()));
        callbacks_.on_progress(std::min(1.0, share));
    }

    bool spare_cores_;
    std::vector<PlannedConversion> plan_;
    std::stop_token stop_;
    // A reference, so the callbacks must outlive the run; run_batch returns only after its workers
    // have ended.
    const BatchCallbacks& callbacks_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    // vector<bool> packs neighbouring flags into one word, so even setting different files' flags
    // needs the mutex.
    std::vector<bool> done_;
    std::vector<double> fraction_;
    std::vector<double> weights_;
    double total_weight_ = 0;
    std::size_t released_ = 0;
    RunCounts counts_;
    std::chrono::steady_clock::time_point last_progress_{};
};

}  // namespace

std::vector<PlannedConversion> plan_batch(const std::vector<InputFile>& inputs, FormatType format,
                                          const std::optional<std::string>& output_dir,
                                          const ConversionOptions& options, bool reserve) {
    // One BatchNames goes through all the plans in input order, so what one file's planning
    // records there is at hand for the next.
    BatchNames names{reserve, {}};
    std::vector<PlannedConversion> plan;
    plan.reserve(inputs.size());
    for (const InputFile& input : inputs)
        plan.push_back(plan_conversion(input, format, output_dir, options, names));
    return plan;
}

RunCounts run_batch(std::vector<PlannedConversion> plan, int jobs, std::stop_token stop,
                    const BatchCallbacks& callbacks) {
    // Counted before the plan is moved into the run.
    const auto to_convert =
        std::count_if(plan.begin(), plan.end(),
                      [](const PlannedConversion& file) { return file.output.has_value(); });
    // 3 files to convert with 8 jobs get 3 workers. With nothing to convert there is still one,
    // since skipped files must be released too.
    const int workers = static_cast<int>(std::clamp<long>(to_convert, 1, std::max(1, jobs)));
    // Where every core has a worker, a conversion's own helper threads would only compete.
    BatchRun run(std::move(plan), std::move(stop), callbacks, workers < default_jobs());
    {
        std::vector<std::jthread> threads;
        // Counts from 1 because the calling thread is a worker itself; the jthreads join at the
        // end of this block, before the counts are read.
        for (int i = 1; i < workers; ++i) threads.emplace_back([&run] { run.work(); });
        run.work();
    }
    return run.counts();
}

int default_jobs() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}
